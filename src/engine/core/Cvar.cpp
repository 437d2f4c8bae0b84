#include "engine/core/Cvar.h"

#include <charconv>

namespace Cvar {

bool CvarTraits<bool>::Parse(const std::string& text, bool& out)
{
    for (const char* name : { "1", "on", "yes", "true", "enable" }) {
        if (text == name) {
            out = true;
            return true;
        }
    }
    for (const char* name : { "0", "off", "no", "false", "disable" }) {
        if (text == name) {
            out = false;
            return true;
        }
    }
    return false;
}

// FIXME: the shared integer parser of the string helpers should replace this one.
bool CvarTraits<int>::Parse(const std::string& text, int& out)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes a '-' but not a '+'; a sign must still be followed by a digit.
    bool plus = begin != end && *begin == '+';
    if (plus)
        ++begin;
    if (begin == end || *begin == '+' || (*begin == '-' && (plus || begin + 1 == end)))
        return false;
    int value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end)
        return false;
    out = value;
    return true;
}

} // namespace Cvar
