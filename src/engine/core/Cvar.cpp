/*
 * Parses cvar text into bool and int values, answering false for text that does not fit the type.
 */
#include "engine/core/Cvar.h"

#include "engine/core/String.h"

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
    // Matching is exact, so "Yes" and "2" end here, with out untouched.
    return false;
}

bool CvarTraits<int>::Parse(const std::string& text, int& out)
{
    return Str::ParseInt(out, text);
}

} // namespace Cvar
