#pragma once

#include <cstdint>

#include <netinet/in.h>

// What the IPv4 packet path needs to know of the SOCKS5 relay: whether an association is
// granted and where the relay listens. Main thread only.
namespace Net::detail {

// Request header in front of every datagram to and from the relay:
//   0x00 0x00 (reserved)  0x00 (fragment number)  0x01 (IPv4 follows)  4 address bytes  2 port bytes (network order)
inline constexpr int32_t kSocksHeaderLength = 10;
// Datagrams to the relay are built in a buffer of this size, header included.
inline constexpr int32_t kSocksDatagramCapacity = 4096;
inline constexpr int32_t kSocksMaxPayload = kSocksDatagramCapacity - kSocksHeaderLength;

struct SocksRelay {
    bool active = false;
    sockaddr_in address {};
};

// FIXME: the SOCKS5 handshake sets this once it exists; until then the relay stays inactive.
[[nodiscard]] SocksRelay& Relay();

} // namespace Net::detail
