#pragma once

#include <memory>
#include <string>
#include <system_error>

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include "engine/network/NetSocket.h"

// Each system call of the network library is made here, once. A failure comes back as
// an error code of the system category (its message() is the system's error text);
// nothing outside this file reads errno.
namespace Net::detail {

// A UDP socket of the family, close-on-exec.
[[nodiscard]] std::error_code Socket(int family, SocketFd& out);
// ioctl FIONBIO: non-blocking mode.
[[nodiscard]] std::error_code SetNonBlocking(int fd);
[[nodiscard]] std::error_code SetSocketOption(int fd, int level, int name, const void* value, socklen_t length);
[[nodiscard]] std::error_code Bind(int fd, const sockaddr* address, socklen_t length);
[[nodiscard]] std::error_code GetSocketName(int fd, sockaddr_storage& out);
// One datagram; a partial send of a datagram does not happen, so success means all of it.
[[nodiscard]] std::error_code SendTo(int fd, const void* data, size_t length, const sockaddr* to, socklen_t toLength);
// One datagram into at most capacity bytes of buffer (MSG_DONTWAIT); received is its
// length, cut to capacity when the datagram was longer.
[[nodiscard]] std::error_code ReceiveFrom(int fd, void* buffer, size_t capacity, size_t& received, sockaddr_storage& from);
// Errors of close are not reported: a UDP socket has nothing left to flush.
void Close(int fd);

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

struct AddrInfoResult {
    AddrInfoList list;
    int status = 0; // 0 or the resolver's EAI_ code
    std::string errorText; // the resolver's text for status
};
// getaddrinfo for datagram sockets of the family (AF_UNSPEC for either).
[[nodiscard]] AddrInfoResult GetAddressInfo(const char* host, int family);

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsDeleter>;
[[nodiscard]] std::error_code GetInterfaceAddresses(IfAddrsList& out);

// Numeric host text (never a name look-up) of an IPv4 or IPv6 socket address; empty when
// the conversion fails or the family is neither.
[[nodiscard]] std::string NumericHost(const sockaddr& address);

// The index of a network interface; 0 when there is no such interface.
[[nodiscard]] unsigned InterfaceIndex(const char* name);

// The text of the current errno, "NO ERROR" when it is 0.
[[nodiscard]] std::string CurrentErrorText();

} // namespace Net::detail
