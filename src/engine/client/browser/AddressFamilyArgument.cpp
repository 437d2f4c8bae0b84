/*
 * Maps a command's address-type word to a family by exact match.
 */
#include "engine/client/browser/AddressFamilyArgument.h"

#include <string_view>

#include "engine/core/log/Log.h"

Net::AddressFamily CL_AddressFamilyArgument(const char* type)
{
    // Comes first because a string_view must not be built from null.
    if (!type)
        return Net::AddressFamily::Any;
    const std::string_view text = type;
    if (text == "-4")
        return Net::AddressFamily::Ip;
    if (text == "-6")
        return Net::AddressFamily::Ip6;
    Log::DefaultLogger().Warn("only -4 or -6 as address type understood.");
    return Net::AddressFamily::Any;
}
