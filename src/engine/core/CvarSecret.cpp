/*
 * Case-insensitive substring search over a cvar's name, so "rconPassword" and "PASSWORD_old" both
 * count as secret while "pass" does not.
 */
#include "engine/core/CvarSecret.h"

#include <algorithm>
#include <cctype>

namespace Cvar {

bool IsSecret(std::string_view name)
{
    constexpr std::string_view kMarker = "password";
    auto folded = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(name.begin(), name.end(), kMarker.begin(), kMarker.end(), folded) != name.end();
}

} // namespace Cvar
