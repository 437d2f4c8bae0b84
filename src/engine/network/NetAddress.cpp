/*
 * Converts peer addresses between text, netAddress_t and socket structures, and compares and
 * classifies them. Parsing splits off the port, has the resolver turn the host into a socket
 * address and copies that into the record; printing runs the other way, through a socket address
 * to numeric text. The net_enabled flags are read afresh by each operation that needs them, so the
 * family a dual address stands for can change between two calls. Ports stay in network byte order
 * and are converted just where text is read or written.
 */
#include "engine/network/NetAddress.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetConfig.h"
#include "engine/network/detail/AddressText.h"
#include "engine/network/detail/LocalAddressTable.h"
#include "engine/core/log/Log.h"
#include "engine/network/detail/NetSyscalls.h"

namespace Net {

int EnabledFlags()
{
    std::string value = Cvar::GetValue("net_enabled");
    if (value.empty())
        return kEnableIp | kEnableIp6;
    // atoi gives 0 for text without a leading number, so such a value switches both families off,
    // while an empty one above leaves both on.
    return std::atoi(value.c_str());
}

bool IsDualIp6(int enabledFlags)
{
    // Traced: 3 has IPv4 on without the preference, so false; 2 and 7 give true; 5 prefers IPv6
    // but lacks its bit, so false; 0 is false too, which makes IPv4 the fallback.
    return (enabledFlags & kEnableIp6) && (!(enabledFlags & kEnableIp) || (enabledFlags & kPreferIp6));
}

} // namespace Net

namespace {

using Net::AddressType;

// Bounded like the engine's 1024-byte work buffer: longer texts are cut.
constexpr size_t kMaxAddressText = 1023;

// A dual address stands for the family that net_enabled makes it use.
AddressType EffectiveType(const netAddress_t& address)
{
    if (address.type != AddressType::Dual)
        return address.type;
    return Net::IsDualIp6(Net::EnabledFlags()) ? AddressType::Ip6 : AddressType::Ip;
}

// Keeps the resolver's order within the family and returns null when nothing matches. The node
// still belongs to the list and lives no longer than it.
const addrinfo* FirstOfFamily(const addrinfo* list, int family)
{
    for (; list; list = list->ai_next) {
        if (list->ai_family == family)
            return list;
    }
    return nullptr;
}

// A named family is taken as asked, without a look at net_enabled. Otherwise the preferred family
// goes first and the other one second, each just when its bit is set: 7 tries IPv6 and then IPv4,
// 5 skips IPv6 and takes IPv4, and 0 yields null whatever the resolver found.
const addrinfo* ChooseResult(const addrinfo* list, int family)
{
    if (family != AF_UNSPEC)
        return FirstOfFamily(list, family);
    int flags = Net::EnabledFlags();
    int first = (flags & Net::kPreferIp6) ? AF_INET6 : AF_INET;
    int second = first == AF_INET6 ? AF_INET : AF_INET6;
    auto enabled = [flags](int f) { return (flags & (f == AF_INET ? Net::kEnableIp : Net::kEnableIp6)) != 0; };
    const addrinfo* chosen = enabled(first) ? FirstOfFamily(list, first) : nullptr;
    if (!chosen && enabled(second))
        chosen = FirstOfFamily(list, second);
    return chosen;
}

int OsFamily(Net::AddressFamily family)
{
    switch (family) {
    case Net::AddressFamily::Ip:
        return AF_INET;
    case Net::AddressFamily::Ip6:
        return AF_INET6;
    case Net::AddressFamily::Any:
        return AF_UNSPEC;
    }
    return AF_UNSPEC; // a value outside the enumeration asks for either family
}

std::string NumericHostOf(const netAddress_t& address)
{
    sockaddr_storage socketAddress;
    NetadrToSockaddr(address, socketAddress);
    return Net::detail::NumericHost(reinterpret_cast<const sockaddr&>(socketAddress));
}

bool EqualUnderMask(const uint8_t* a, const uint8_t* b, const uint8_t* mask, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if ((a[i] & mask[i]) != (b[i] & mask[i]))
            return false;
    }
    return true;
}

bool IsPrivateIp(const std::array<uint8_t, 4>& ip)
{
    // The mask keeps the high half of the second byte, which covers 172.16 to 172.31: 31 & 0xf0 is
    // 16, but 32 & 0xf0 is 32.
    return ip[0] == 10 || (ip[0] == 172 && (ip[1] & 0xf0) == 16) || (ip[0] == 192 && ip[1] == 168) || ip[0] == 127;
}

bool IsLinkLocalOrUniqueLocalIp6(const std::array<uint8_t, 16>& ip6)
{
    bool linkLocal = ip6[0] == 0xfe && (ip6[1] & 0xc0) == 0x80; // fe80::/10
    bool uniqueLocal = (ip6[0] & 0xfe) == 0xfc; // fc00::/7
    return linkLocal || uniqueLocal;
}

} // namespace

int NET_StringToAdr(const char* text, netAddress_t& address, Net::AddressFamily family)
{
    // Only the exact word matches; "loopback:27960" goes on to the resolver as a host with a port.
    // The port stays 0 here, although the result is the one for a text with a port.
    if (std::strcmp(text, "loopback") == 0) {
        address = netAddress_t {};
        address.type = AddressType::Loopback;
        return Net::kStringToAdrWithPort;
    }
    return Sys_StringToAdr(text, address, family);
}

int Sys_StringToAdr(const char* text, netAddress_t& address, Net::AddressFamily family)
{
    // Reset before anything can fail, so each failing return below leaves a Bad address with no
    // field from an earlier use.
    address = netAddress_t {};
    address.type = AddressType::Bad;

    std::string_view whole(text);
    whole = whole.substr(0, std::min(whole.size(), kMaxAddressText));
    Net::detail::HostAndPort parts = Net::detail::SplitHostPort(whole);

    // A port beyond 65535 would otherwise wrap into an unrelated port.
    std::optional<uint16_t> port = Net::kDefaultPort;
    if (parts.port) {
        port = Net::detail::ReadPort(*parts.port);
        if (!port)
            return Net::kStringToAdrFailed;
    }

    std::string host(parts.host);
    sockaddr_storage socketAddress;
    if (!Sys_StringToSockaddr(host.c_str(), reinterpret_cast<sockaddr*>(&socketAddress), sizeof(socketAddress), OsFamily(family)))
        return Net::kStringToAdrFailed;

    if (socketAddress.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(socketAddress);
        address.type = AddressType::Ip;
        std::memcpy(address.ip.data(), &in.sin_addr, address.ip.size());
    } else if (socketAddress.ss_family == AF_INET6) {
        // Copies the socket address's port and scope as well; the port is then replaced by the
        // parsed one below, so that assignment has to come after this call.
        SockaddrToNetadr(reinterpret_cast<const sockaddr_in6&>(socketAddress), address);
    } else {
        return Net::kStringToAdrFailed;
    }

    address.port = Net::HostToNetwork16(*port);
    return parts.port ? Net::kStringToAdrWithPort : Net::kStringToAdrDefaultPort;
}

bool Sys_StringToSockaddr(const char* host, sockaddr* socketAddress, size_t capacity, int family)
{
    // A failed look-up thus leaves the family field 0, given room for it. At most the first 16
    // bytes are cleared, the size of an IPv4 socket address.
    std::memset(socketAddress, 0, std::min<size_t>(capacity, 16));

    Net::detail::AddrInfoResult result = Net::detail::GetAddressInfo(host, family);
    if (result.status != 0) {
        int flags = Net::EnabledFlags();
        bool bothEnabled = (flags & Net::kEnableIp) && (flags & Net::kEnableIp6);
        // Asking one family of a name that has only the other is routine with both on.
        if (family == AF_UNSPEC || !bothEnabled)
            Log::DefaultLogger().Notice("Sys_StringToSockaddr: Error resolving %s: %s", host, result.errorText);
        return false;
    }

    const addrinfo* chosen = ChooseResult(result.list.get(), family);
    if (!chosen) {
        Log::DefaultLogger().Notice("Sys_StringToSockaddr: Error resolving %s: No address of required type found.", host);
        return false;
    }
    // A short capacity cuts the address without failing, so a caller that accepts IPv6 needs room
    // for a whole sockaddr_in6.
    std::memcpy(socketAddress, chosen->ai_addr, std::min<size_t>(capacity, chosen->ai_addrlen));
    return true;
}

void NetadrToSockaddr(const netAddress_t& address, sockaddr_storage& socketAddress)
{
    socketAddress = sockaddr_storage {};
    auto& in = reinterpret_cast<sockaddr_in&>(socketAddress);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(socketAddress);
    auto setIp = [&](const std::array<uint8_t, 4>& ip, uint16_t port) {
        in.sin_family = AF_INET;
        std::memcpy(&in.sin_addr, ip.data(), ip.size());
        in.sin_port = port;
    };
    auto setIp6 = [&](const std::array<uint8_t, 16>& ip6, uint16_t port, uint32_t scopeId) {
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_addr, ip6.data(), ip6.size());
        in6.sin6_port = port;
        in6.sin6_scope_id = scopeId;
    };

    switch (address.type) {
    case AddressType::Broadcast:
        setIp({255, 255, 255, 255}, address.port);
        return;
    case AddressType::Ip:
        setIp(address.ip, address.port);
        return;
    case AddressType::Dual:
        if (Net::IsDualIp6(Net::EnabledFlags()))
            setIp6(address.ip6, address.port6, address.scopeId);
        else
            setIp(address.ip, address.port4);
        return;
    case AddressType::Ip6:
        setIp6(address.ip6, address.port, address.scopeId);
        return;
    case AddressType::Multicast6:
        setIp6(Net::Multicast6Group(), address.port, 0);
        return;
    case AddressType::Bot:
    case AddressType::Bad:
    case AddressType::Loopback:
        return;
    }
}

// Leaves ip, port4 and port6 as they were, so a caller that reuses a record has to clear it first.
// The port needs no conversion, being in network order on both sides.
void SockaddrToNetadr(const sockaddr_in6& socketAddress, netAddress_t& address)
{
    address.type = AddressType::Ip6;
    std::memcpy(address.ip6.data(), &socketAddress.sin6_addr, address.ip6.size());
    address.port = socketAddress.sin6_port;
    address.scopeId = socketAddress.sin6_scope_id;
}

const char* NET_AdrToString(const netAddress_t& address)
{
    static std::array<char, 48> buffer;
    std::string text = NET_AddressToString(address, false);
    // IPv6 text without a scope has at most 45 characters and fits; a longer one, with an
    // interface name, is cut to 47.
    size_t length = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), length);
    buffer[length] = '\0';
    return buffer.data();
}

std::string NET_AddressToString(const netAddress_t& address, bool withPort)
{
    switch (address.type) {
    case AddressType::Bot:
        return "bot";
    case AddressType::Loopback:
        return "loopback";
    case AddressType::Ip:
    case AddressType::Ip6:
    case AddressType::Dual:
        break;
    case AddressType::Bad:
    case AddressType::Broadcast:
    case AddressType::Multicast6:
        return {};
    }

    std::string host = NumericHostOf(address);
    if (!withPort)
        return host;

    int flags = Net::EnabledFlags();
    bool asIp6 = address.type == AddressType::Ip6 || (address.type == AddressType::Dual && Net::IsDualIp6(flags));
    uint16_t port = address.port;
    // With both families off a dual address prints its plain port: 1000, 2000 and 3000 in port4,
    // port6 and port print as 1000 under flags 3, 2000 under 7 and 3000 under 0.
    if (address.type == AddressType::Dual && (flags & (Net::kEnableIp | Net::kEnableIp6)))
        port = asIp6 ? address.port6 : address.port4;

    std::string text = asIp6 ? "[" + host + "]" : host;
    return text + ":" + std::to_string(Net::NetworkToHost16(port));
}

bool NET_CompareBaseAdr(const netAddress_t& a, const netAddress_t& b)
{
    AddressType typeA = EffectiveType(a);
    AddressType typeB = EffectiveType(b);
    if (typeA != typeB)
        return false;
    switch (typeA) {
    case AddressType::Loopback:
        return true;
    case AddressType::Ip:
        return a.ip == b.ip;
    // Scope ids are left out, so fe80::1 on two interfaces counts as one host.
    case AddressType::Ip6:
        return a.ip6 == b.ip6;
    case AddressType::Bot:
    case AddressType::Bad:
    case AddressType::Broadcast:
    case AddressType::Dual:
    case AddressType::Multicast6:
        break;
    }
    // Reached when both have the same type without a comparable host; differing types have
    // returned false above without a notice.
    Log::DefaultLogger().Notice("NET_CompareBaseAdr: bad address type");
    return false;
}

bool NET_CompareAdr(const netAddress_t& a, const netAddress_t& b)
{
    if (!NET_CompareBaseAdr(a, b))
        return false;
    // Looks at the stored type, not the effective one, so two dual addresses with equal hosts
    // match whatever their ports.
    if (a.type == AddressType::Ip || a.type == AddressType::Ip6)
        return a.port == b.port;
    return true;
}

bool NET_IsLANAddress(const netAddress_t& address)
{
    return Net::detail::IsLanAddressIn(address, Net::detail::LocalAddresses());
}

std::string NET_ErrorString()
{
    return Net::detail::CurrentErrorText();
}

namespace Net::detail {

// The fixed ranges decide first and need no table. The table can then only add addresses, those
// whose bits under an entry's netmask equal the entry's own. A dual address is not resolved to its
// family here and is never LAN.
bool IsLanAddressIn(const netAddress_t& address, std::span<const LocalAddress> table)
{
    switch (address.type) {
    case AddressType::Loopback:
        return true;
    case AddressType::Ip:
        if (IsPrivateIp(address.ip))
            return true;
        break;
    case AddressType::Ip6:
        if (IsLinkLocalOrUniqueLocalIp6(address.ip6))
            return true;
        break;
    case AddressType::Bot:
    case AddressType::Bad:
    case AddressType::Broadcast:
    case AddressType::Dual:
    case AddressType::Multicast6:
        return false;
    }

    for (const LocalAddress& entry : table) {
        if (entry.type != address.type)
            continue;
        if (entry.type == AddressType::Ip) {
            const auto& in = reinterpret_cast<const sockaddr_in&>(entry.address);
            const auto& mask = reinterpret_cast<const sockaddr_in&>(entry.netmask);
            if (EqualUnderMask(address.ip.data(), reinterpret_cast<const uint8_t*>(&in.sin_addr),
                    reinterpret_cast<const uint8_t*>(&mask.sin_addr), address.ip.size()))
                return true;
        } else {
            const auto& in6 = reinterpret_cast<const sockaddr_in6&>(entry.address);
            const auto& mask6 = reinterpret_cast<const sockaddr_in6&>(entry.netmask);
            if (EqualUnderMask(address.ip6.data(), reinterpret_cast<const uint8_t*>(&in6.sin6_addr),
                    reinterpret_cast<const uint8_t*>(&mask6.sin6_addr), address.ip6.size()))
                return true;
        }
    }
    return false;
}

} // namespace Net::detail
