#include "engine/core/cvar/Cvar.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engine/core/string/String.h"

namespace Cvar {

bool CvarTraits<bool>::Parse(const std::string& text, bool& out)
{
    return Str::ParseBool(out, text);
}

bool CvarTraits<int>::Parse(const std::string& text, int& out)
{
    return Str::ParseInt(out, text);
}

bool CvarTraits<float>::Parse(const std::string& text, float& out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    float value = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE)
        return false;
    // strtof reads "nan" and "inf" too; no float setting means either, and a NaN would pass
    // every range check written with comparisons.
    if (!std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool CvarTraits<unsigned long>::Parse(const std::string& text, unsigned long& out)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    unsigned long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc())
        return false; // more digits than 64 bits hold
    out = value;
    return true;
}

bool CvarTraits<ServerPrivate>::Parse(const std::string& text, ServerPrivate& out)
{
    int value = 0;
    if (!Str::ParseInt(value, text) || value < 0 || value > 3)
        return false;
    out = static_cast<ServerPrivate>(value);
    return true;
}

} // namespace Cvar
