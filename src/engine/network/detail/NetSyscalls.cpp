#include "engine/network/detail/NetSyscalls.h"

#include <array>
#include <cerrno>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "engine/core/errors/Errors.h"

namespace Net {

void SocketFd::Reset()
{
    if (m_fd >= 0)
        detail::Close(std::exchange(m_fd, -1));
}

} // namespace Net

namespace Net::detail {

namespace {

std::error_code LastError()
{
    return {errno, std::system_category()};
}

} // namespace

std::error_code Socket(int family, SocketFd& out)
{
    int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return LastError();
    out = SocketFd(fd);
    return {};
}

std::error_code SetNonBlocking(int fd)
{
    int on = 1;
    if (::ioctl(fd, FIONBIO, &on) < 0)
        return LastError();
    return {};
}

std::error_code SetSocketOption(int fd, int level, int name, const void* value, socklen_t length)
{
    if (::setsockopt(fd, level, name, value, length) < 0)
        return LastError();
    return {};
}

std::error_code Bind(int fd, const sockaddr* address, socklen_t length)
{
    if (::bind(fd, address, length) < 0)
        return LastError();
    return {};
}

std::error_code GetSocketName(int fd, sockaddr_storage& out)
{
    socklen_t length = sizeof(out);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&out), &length) < 0)
        return LastError();
    return {};
}

std::error_code SendTo(int fd, const void* data, size_t length, const sockaddr* to, socklen_t toLength)
{
    if (::sendto(fd, data, length, 0, to, toLength) < 0)
        return LastError();
    return {};
}

std::error_code ReceiveFrom(int fd, void* buffer, size_t capacity, size_t& received, sockaddr_storage& from)
{
    socklen_t fromLength = sizeof(from);
    ssize_t length = ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (length < 0) {
        received = 0;
        return LastError();
    }
    received = static_cast<size_t>(length);
    return {};
}

void Close(int fd)
{
    ::close(fd);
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
        result.errorText = result.status == EAI_SYSTEM ? LastError().message() : ::gai_strerror(result.status);
        return result;
    }
    result.list.reset(list);
    return result;
}

std::error_code GetInterfaceAddresses(IfAddrsList& out)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) < 0)
        return LastError();
    out.reset(list);
    return {};
}

std::string NumericHost(const sockaddr& address)
{
    socklen_t length = 0;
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
