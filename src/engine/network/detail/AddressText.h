#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Net::detail {

// The host and optional port texts of an address text, both views into it.
//   "[host]:port"  "[host]"  "host:port"  "host"  and a bare IPv6 literal (two or more
//   colons), which is all host.
struct HostAndPort {
    std::string_view host;
    std::optional<std::string_view> port;
};
[[nodiscard]] HostAndPort SplitHostPort(std::string_view text);

// A port text read in base 10 up to the first non-digit (leading blanks and a sign
// allowed, no digits reading as 0). Empty when the number lies outside 0..65535.
[[nodiscard]] std::optional<uint16_t> ReadPort(std::string_view text);

} // namespace Net::detail
