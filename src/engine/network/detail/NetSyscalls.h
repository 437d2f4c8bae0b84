#pragma once

#include <memory>
#include <string>
#include <system_error>

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include "engine/core/os/SysResult.h"

// The calls that only the network library makes (non-blocking mode by ioctl, resolver,
// interfaces), each made here once; the socket calls themselves are core's Sys::
// wrappers. Nothing outside these wrappers reads errno.
namespace Net::detail {

// ioctl FIONBIO: non-blocking mode.
Sys::Result<void> SetNonBlocking(int fd);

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
[[nodiscard]] Sys::Result<IfAddrsList> GetInterfaceAddresses();

// Numeric host text (never a name look-up) of an IPv4 or IPv6 socket address; empty when
// the conversion fails or the family is neither.
[[nodiscard]] std::string NumericHost(const sockaddr& address);

// The index of a network interface; 0 when there is no such interface.
[[nodiscard]] unsigned InterfaceIndex(const char* name);

// The text of the current errno, "NO ERROR" when it is 0.
[[nodiscard]] std::string CurrentErrorText();

} // namespace Net::detail
