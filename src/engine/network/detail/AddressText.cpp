/*
 * Cuts an address text into host and port by its brackets and colons alone, without copying or
 * validating the host, and leaves the port as text for ReadPort to turn into a number.
 */
#include "engine/network/detail/AddressText.h"

#include <algorithm>

namespace Net::detail {

HostAndPort SplitHostPort(std::string_view text)
{
    if (!text.empty() && text.front() == '[') {
        std::string_view rest = text.substr(1);
        size_t close = rest.find(']');
        // An unclosed bracket is tolerated: "[::1" gives the host "::1" and no port.
        if (close == std::string_view::npos)
            return {rest, std::nullopt};
        std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() == ':')
            return {rest.substr(0, close), after.substr(1)};
        return {rest.substr(0, close), std::nullopt};
    }
    if (std::count(text.begin(), text.end(), ':') >= 2)
        return {text, std::nullopt};
    size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return {text, std::nullopt};
    // "host:" yields an empty port text rather than none, which ReadPort reads as 0.
    return {text.substr(0, colon), text.substr(colon + 1)};
}

std::optional<uint16_t> ReadPort(std::string_view text)
{
    constexpr long kMaxPort = 65535;
    size_t at = 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (at < text.size() && isBlank(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // The check after each digit keeps value small enough that the next step cannot overflow.
        value = value * 10 + (text[at] - '0');
        // Past the largest port no further digit can bring it back.
        if (value > kMaxPort)
            return std::nullopt;
    }
    // "-0" is accepted as 0, while "-1" gives no port.
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

} // namespace Net::detail
