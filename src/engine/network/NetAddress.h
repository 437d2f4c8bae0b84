#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct sockaddr;
struct sockaddr_in6;
struct sockaddr_storage;

namespace Net {

enum class AddressType : int32_t {
    Bot = 0, // a server-side bot; never sent to
    Bad = 1, // unresolved or invalid
    Loopback = 2, // the in-process loopback
    Broadcast = 3, // IPv4 limited broadcast on port
    Ip = 4, // ip and port
    Ip6 = 5, // ip6, port and scopeId
    Dual = 6, // ip with port4 and ip6 with port6; used in its effective family
    Multicast6 = 7, // the configured IPv6 multicast group on port
};

// The family asked of the parsers: the two address type values, anything else for either.
enum class AddressFamily : int32_t { Any = 0, Ip = 4, Ip6 = 5 };

// Bits of net_enabled. 0 turns networking off.
inline constexpr int kEnableIp = 1;
inline constexpr int kEnableIp6 = 2;
inline constexpr int kPreferIp6 = 4;
inline constexpr int kDisableMulticast6 = 8; // set by the engine when the group address is unusable

inline constexpr uint16_t kDefaultPort = 27960;

// NET_StringToAdr and Sys_StringToAdr results.
inline constexpr int kStringToAdrFailed = 0;
inline constexpr int kStringToAdrWithPort = 1;
inline constexpr int kStringToAdrDefaultPort = 2;

// The integer value of net_enabled; its default (3) while it has none.
[[nodiscard]] int EnabledFlags();

// Whether a dual address is used as IPv6 under the given net_enabled flags.
[[nodiscard]] bool IsDualIp6(int enabledFlags);

} // namespace Net

// One peer: a server, a client, a master server, the loopback or a bot. Ports are in
// network byte order (Net::HostToNetwork16), the byte arrays as on the wire.
struct netAddress_t {
    Net::AddressType type = Net::AddressType::Bot;
    std::array<uint8_t, 4> ip {};
    std::array<uint8_t, 16> ip6 {};
    uint16_t port = 0;
    uint16_t port4 = 0;
    uint16_t port6 = 0;
    uint32_t scopeId = 0;
};

// The side of the engine that sends or receives a packet; also its loopback queue index.
enum class netSource_t : int { client = 0, server = 1 };

// Parses "host", "host:port", "[ip6]", "[ip6]:port" or a bare IPv6 literal; "loopback"
// exactly gives the loopback address. Returns kStringToAdrFailed (address type Bad),
// kStringToAdrWithPort, or kStringToAdrDefaultPort (port 27960). Host names are looked
// up, so this may block.
[[nodiscard]] int NET_StringToAdr(const char* text, netAddress_t& address, Net::AddressFamily family);
// The same without the loopback name.
[[nodiscard]] int Sys_StringToAdr(const char* text, netAddress_t& address, Net::AddressFamily family);

// Resolves a host name or numeric address into at most capacity bytes of socketAddress;
// family is AF_INET, AF_INET6 or AF_UNSPEC (then net_enabled decides). False when
// nothing acceptable was found (logged as a notice).
[[nodiscard]] bool Sys_StringToSockaddr(const char* host, sockaddr* socketAddress, size_t capacity, int family);

// Fills socketAddress (zeroed first) from the address; types without a socket form leave
// it zeroed.
void NetadrToSockaddr(const netAddress_t& address, sockaddr_storage& socketAddress);
// Makes an IPv6 address (type, bytes, port, scope) from an IPv6 socket address.
void SockaddrToNetadr(const sockaddr_in6& socketAddress, netAddress_t& address);

// Host text without port in a static buffer, valid until the next call; main thread only.
// Empty for bad, broadcast and multicast addresses.
[[nodiscard]] const char* NET_AdrToString(const netAddress_t& address);
// Host text, with withPort also ":" and the port (IPv6 hosts then in square brackets).
[[nodiscard]] std::string NET_AddressToString(const netAddress_t& address, bool withPort);

// Same host, ports ignored. Bot, bad, broadcast and multicast addresses compare unequal.
[[nodiscard]] bool NET_CompareBaseAdr(const netAddress_t& a, const netAddress_t& b);
// Same host and, for IPv4 and IPv6 addresses, the same port.
[[nodiscard]] bool NET_CompareAdr(const netAddress_t& a, const netAddress_t& b);

// Private, link-local and loopback ranges, and addresses inside a local interface's
// netmask.
[[nodiscard]] bool NET_IsLANAddress(const netAddress_t& address);

// The text of the current system error number, "NO ERROR" when there is none.
[[nodiscard]] std::string NET_ErrorString();
