#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/network/NetSocket.h"

struct sockaddr_in6;

// The engine's UDP sockets: one IPv4, one IPv6-only and, while a server runs, possibly a
// separate IPv6 socket for the multicast group. Main thread only.

// Opens, reopens or closes the sockets from the net_* cvars and sv_running. The sockets
// are reopened only when one of those changed since the last call. Socket failures are
// logged and leave the engine running with whatever could be opened.
void NET_Config(bool enable);

// Whether the cvar (any case) is one of those NET_Config opens the sockets from.
[[nodiscard]] bool NET_IsConfigCvar(std::string_view name);

// Opens one non-blocking IPv6-only UDP socket bound to host (empty: any address) and
// port (0: chosen by the system). Returns an empty owner on failure; error then holds
// the system error number of the failing step (0 when the host does not resolve).
// boundAddress, when given, receives the address actually bound.
[[nodiscard]] Net::SocketFd NET_IP6Socket(const char* host, int port, sockaddr_in6* boundAddress, int* error);

// Joins the multicast group when a server starts; leaving runs when it stops.
void NET_JoinMulticast6();
void NET_LeaveMulticast6();

// Asks the SOCKS5 proxy of the net_socks* cvars to relay the datagrams of the local IPv4
// port (host order); the outcome is whether the relay is used. Blocks until the proxy
// answers; failures are logged and IPv4 datagrams then go out directly.
void NET_OpenSocks(int port);

// Logs each local interface address ("IP: %s", "IP6: %s").
void NET_ShowIP();

// The body of the net_restart command: closes the sockets, withdraws the master names, stops
// the host-name resolver thread and opens the sockets again.
void NET_Restart_f();

namespace Net {

// Descriptors for polling and sending, still owned by the network layer; -1 when closed.
[[nodiscard]] int IpSocketFd();
[[nodiscard]] int Ip6SocketFd();
[[nodiscard]] int Multicast6SocketFd();

// The group address parsed from net_mcast6addr at the last opening (all zero before).
[[nodiscard]] const std::array<uint8_t, 16>& Multicast6Group();

// The server's master list, told of each reopening of the sockets (family 0: withdraw every
// name from the resolver). The server registers it, as this library cannot call up to it.
using ResolveMastersHook = void (*)(int family);
void SetResolveMastersHook(ResolveMastersHook hook);

// The port a server's configured port is moved to: taken modulo 65536, raised to 1024
// when lower, 0 (system-chosen) kept.
[[nodiscard]] int ServerPort(int configured);

} // namespace Net
