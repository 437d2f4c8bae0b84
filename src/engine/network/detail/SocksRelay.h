#pragma once

#include <cstdint>
#include <string>

#include <netinet/in.h>

#include "engine/network/NetSocket.h"

// The SOCKS5 relay for IPv4 traffic (SOCKS version 5 with user name and password
// authentication): the UDP association asked for over a TCP control connection, and what the
// IPv4 packet path needs to know of it. Main thread only.
namespace Net::detail {

// Request header in front of every datagram to and from the relay:
//   0x00 0x00 (reserved)  0x00 (fragment number)  0x01 (IPv4 follows)  4 address bytes  2 port bytes (network order)
inline constexpr int32_t kSocksHeaderLength = 10;
// Datagrams to the relay are built in a buffer of this size, header included.
inline constexpr int32_t kSocksDatagramCapacity = 4096;
inline constexpr int32_t kSocksMaxPayload = kSocksDatagramCapacity - kSocksHeaderLength;
// A user name or password travels with a one-byte length.
inline constexpr size_t kSocksMaxCredentialLength = 255;

struct SocksRelay {
    bool active = false;
    sockaddr_in address {};
    // The association lasts as long as this connection stays open.
    Net::SocketFd control;
};

[[nodiscard]] SocksRelay& Relay();

struct SocksSettings {
    std::string server;
    int port = 0;
    std::string username;
    std::string password;
};

// Connects to the proxy, authenticates when a user name or password is set, and asks for
// the relaying of the datagrams of the local IPv4 UDP port (host order). Blocks until the
// proxy answers. Every failure is logged and leaves the relay inactive, so that IPv4
// datagrams go out directly.
void OpenSocks(int localPort, const SocksSettings& settings);

// Ends the association: closes the control connection and sends directly again.
void CloseSocks();

} // namespace Net::detail
