/*
 * Wraps system calls of the network code so that failures come back as values: a Result carrying
 * errno, a resolver status with its text, an empty string or a zero. Lists allocated by the system
 * go straight into owning pointers, whose deleters free them.
 */
#include "engine/network/detail/NetSyscalls.h"

#include <array>
#include <cerrno>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include "engine/core/errors/Errors.h"

namespace Net::detail {

namespace {

std::error_code LastError()
{
    return {errno, std::system_category()};
}

} // namespace

Sys::Result<void> SetNonBlocking(int fd)
{
    int on = 1;
    // FIONBIO reads the int behind the pointer; non-zero turns non-blocking mode on.
    if (::ioctl(fd, FIONBIO, &on) < 0)
        return Sys::Result<void>::Failure("ioctl", errno);
    return {};
}

AddrInfoResult GetAddressInfo(const char* host, int family)
{
    addrinfo hints {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    AddrInfoResult result;
    result.status = ::getaddrinfo(host, nullptr, &hints, &list);
    if (result.status != 0) {
        // EAI_SYSTEM only says that errno holds the reason, so the text is taken from errno; the
        // other codes have their own text in gai_strerror.
        result.errorText = result.status == EAI_SYSTEM ? LastError().message() : ::gai_strerror(result.status);
        return result;
    }
    result.list.reset(list);
    return result;
}

Sys::Result<IfAddrsList> GetInterfaceAddresses()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) < 0)
        return Sys::Result<IfAddrsList>::Failure("getifaddrs", errno);
    return IfAddrsList(list);
}

std::string NumericHost(const sockaddr& address)
{
    socklen_t length = 0;
    // The length handed to getnameinfo follows the family; any other family ends here with an
    // empty text.
    if (address.sa_family == AF_INET)
        length = sizeof(sockaddr_in);
    else if (address.sa_family == AF_INET6)
        length = sizeof(sockaddr_in6);
    else
        return {};
    // 47 characters and the terminator: the longest numeric IPv6 text with a scope.
    std::array<char, 48> host {};
    if (::getnameinfo(&address, length, host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host.data();
}

unsigned InterfaceIndex(const char* name)
{
    return ::if_nametoindex(name);
}

std::string CurrentErrorText()
{
    if (errno == 0)
        return "NO ERROR";
    std::array<char, Sys::kStrErrorBufferSize> buffer {};
    Sys::StrError(buffer);
    return buffer.data();
}

} // namespace Net::detail
