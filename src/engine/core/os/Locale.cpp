/*
 * Picks a UTF-8 LC_CTYPE locale through the setlocale-like function it is given. A non-null return
 * means the locale exists and is now active, so each attempt both tests and selects.
 */
#include "engine/core/os/Locale.h"

#include <clocale>

#include "engine/core/log/Log.h"
#include "engine/core/string/String.h"

namespace Sys {

namespace {

constexpr const char* kPreferredLocales[] = { "C.UTF-8", "UTF-8", "en_US.UTF-8" };

std::string FallBackToC(SetLocaleFunction setLocale)
{
    setLocale(LC_CTYPE, "C");
    Log::DefaultLogger().Warn("Could not set locale to UTF-8, unicode characters may not display correctly");
    return "C";
}

} // namespace

std::string SelectCharacterLocale(SetLocaleFunction setLocale)
{
    for (const char* name : kPreferredLocales) {
        if (setLocale(LC_CTYPE, name))
            return name;
    }

    const char* environmentLocale = setLocale(LC_CTYPE, "");
    if (!environmentLocale)
        return FallBackToC(setLocale);
    // Copied because a later setLocale call may overwrite the returned string.
    std::string name = environmentLocale;
    if (Str::IsSuffix(".UTF-8", name))
        return name;

    // de_DE.ISO-8859-1 becomes de_DE.UTF-8; a name without a dot is requested again unchanged.
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot) + ".UTF-8";
    if (!setLocale(LC_CTYPE, name.c_str()))
        return FallBackToC(setLocale);
    return name;
}

} // namespace Sys
