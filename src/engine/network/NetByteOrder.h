#pragma once

#include <bit>
#include <cstdint>

// The one place where numbers cross between host and network byte order. Addresses keep
// their ports in network order so that they copy straight into socket addresses; only
// the text forms and the port arithmetic need the host value.
namespace Net {

[[nodiscard]] constexpr uint16_t HostToNetwork16(uint16_t value)
{
    if constexpr (std::endian::native == std::endian::big)
        return value;
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

// The conversion is its own inverse; the second name says which way a call site goes.
[[nodiscard]] constexpr uint16_t NetworkToHost16(uint16_t value) { return HostToNetwork16(value); }

} // namespace Net
