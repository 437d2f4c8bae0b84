/*
 * Opens, closes and reopens the engine's UDP sockets so that they match the net cvars and the
 * server's state. NET_Config is the centre: it registers the cvars, compares them with what was
 * last applied, and closes or opens the IPv4 and IPv6 sockets and the SOCKS relay as needed.
 * Sockets, cvar views and the multicast group live in one static NetworkState, which the
 * descriptor getters read. Joining the multicast group is a separate step that does nothing until
 * an IPv6 socket is open. Code that reads a cvar through NetCvar needs an earlier NET_Config,
 * which fills in the views.
 */
#include "engine/network/NetConfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <array>
#include <iterator>
#include <string>
#include <string_view>

#include <netinet/in.h>
#include <sys/socket.h>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/network/NetAddress.h"
#include "engine/network/DNSResolver.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/detail/LocalAddressTable.h"
#include "engine/network/detail/NetCvars.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Syscalls.h"
#include "engine/core/string/String.h"
#include "engine/network/detail/NetSyscalls.h"
#include "engine/network/detail/SocksRelay.h"

namespace {

// An IPv6 multicast group of admin-local scope (ff04::/16); the interface id
// spells the engine's name.
constexpr const char* kDefaultMulticast6Group = "ff04::7665:786d:6f72";

// The cvars each call registers, in the order of the configuration. All are latched: a new
// value waits for the next call, which applies it and reopens the sockets.
enum NetCvarIndex : size_t {
    // These values index both kNetCvars and NetworkState::cvars, so a new entry must take the same
    // place in the table, ahead of kNetCvarCount.
    kEnabled,
    kIp,
    kIp6,
    kPort,
    kPort6,
    kMcast6Addr,
    kMcast6Iface,
    kSocksEnabled,
    kSocksServer,
    kSocksPort,
    kSocksUsername,
    kSocksPassword,
    kNetCvarCount,
};

// The array's size is fixed by the enum, so a forgotten row would compile and leave a null name at
// the end.
constexpr LegacyCvarDefault kNetCvars[kNetCvarCount] = {
    {"net_enabled", "3", Cvar::LegacyLatch},
    {"net_ip", "0.0.0.0", Cvar::LegacyLatch},
    {"net_ip6", "::", Cvar::LegacyLatch},
    {"net_port", "27960", Cvar::LegacyLatch},
    {"net_port6", "27960", Cvar::LegacyLatch},
    {"net_mcast6addr", kDefaultMulticast6Group, Cvar::LegacyLatch},
    {"net_mcast6iface", "", Cvar::LegacyLatch},
    {"net_socksEnabled", "0", Cvar::LegacyLatch},
    {"net_socksServer", "", Cvar::LegacyLatch},
    {"net_socksPort", "1080", Cvar::LegacyLatch},
    {"net_socksUsername", "", Cvar::LegacyLatch},
    {"net_socksPassword", "", Cvar::LegacyLatch},
};

// What the last NET_Config applied, along with the sockets it opened. Everything here belongs to
// the single instance returned by State().
struct NetworkState {
    Net::SocketFd ip;
    Net::SocketFd ip6;
    // A multicast socket of its own; while multicastOnIp6 the IPv6 socket serves instead.
    Net::SocketFd multicast6;
    bool multicastOnIp6 = false;
    // The address of the last successful IPv6 bind. It is not cleared when the socket closes, so
    // it means something only while ip6 is open.
    sockaddr_in6 boundIp6 {};
    std::array<uint8_t, 16> multicastGroup {};
    // 0 leaves the choice of interface to the system.
    unsigned multicastInterface = 0;
    // The wish of the last call, not its success: it is true even when no socket could be bound.
    bool networkingEnabled = false;
    bool serverRunning = false;
    // The views of the last registration; each stays valid for the whole run.
    std::array<LegacyCvar*, kNetCvarCount> cvars {};
};

NetworkState& State()
{
    static NetworkState state;
    return state;
}

// The views are null until RegisterCvars has run, and this does not check for it.
const LegacyCvar& NetCvar(const NetworkState& state, NetCvarIndex index)
{
    return *state.cvars[index];
}

// Registers every net cvar (applying latched values) and tells whether any changed since the
// last call; the marks are cleared, as the sockets are about to follow the values.
bool RegisterCvars(NetworkState& state)
{
    bool modified = false;
    // The loop has no early exit: each cvar must be registered and have its mark cleared, even
    // after the first change was found. A mark left set would reopen the sockets again on the next
    // call.
    for (size_t i = 0; i < kNetCvarCount; ++i) {
        LegacyCvar* view = Cvar_Get(kNetCvars[i].name, kNetCvars[i].value, kNetCvars[i].flags);
        modified |= view->modified;
        view->modified = false;
        state.cvars[i] = view;
    }
    return modified;
}

// The engine's own writes to a net cvar take effect at once and are not changes the next
// call should act on: registering again applies the latched text, then the mark is cleared.
void SetOwnCvar(NetCvarIndex index, const std::string& value)
{
    const LegacyCvarDefault& cvar = kNetCvars[index];
    Cvar_Set(cvar.name, value.c_str());
    Cvar_Get(cvar.name, cvar.value, cvar.flags)->modified = false;
}

// The port to try after a failed one. 0 stays 0, as the system chooses then. 27960 gives 27961,
// and 65535 wraps to 0 through ServerPort.
int NextPort(int port)
{
    if (port == 0)
        return 0;
    return Net::ServerPort(port + 1);
}

// For the log: * stands for a port that the system will choose.
std::string PortText(int port)
{
    return port ? std::to_string(port) : std::string("*");
}

// Any family other than AF_INET is read as IPv6, so the address must have been filled in before.
int BoundPort(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return Net::NetworkToHost16(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    return Net::NetworkToHost16(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

// A non-blocking UDP socket; failures are logged under the opener's name.
Net::SocketFd CreateNonBlockingSocket(int family, const char* opener, int& error)
{
    // error is written on failure alone, so the callers set it to 0 first.
    Log::Logger& log = Log::DefaultLogger();
    auto made = Sys::Socket(family, SOCK_DGRAM, IPPROTO_UDP);
    if (made.Failed()) {
        log.Warn("%s: socket: %s", opener, made.Error().message());
        error = made.Error().value();
        return {};
    }
    Net::SocketFd socket = std::move(made).Value();
    if (auto nonBlocking = Net::detail::SetNonBlocking(socket.Get()); nonBlocking.Failed()) {
        log.Warn("%s: ioctl FIONBIO: %s", opener, nonBlocking.Error().message());
        error = nonBlocking.Error().value();
        return {};
    }
    return socket;
}

// Binds the socket to bindAddress; with readPort also writes the port that the system
// chose back into bindAddress.
bool BindSocket(const Net::SocketFd& socket, const char* opener, sockaddr_storage& bindAddress, socklen_t length,
    bool readPort, int& error)
{
    Log::Logger& log = Log::DefaultLogger();
    if (std::error_code failure = Sys::Bind(socket.Get(), reinterpret_cast<const sockaddr*>(&bindAddress), length).Error()) {
        log.Warn("%s: bind: %s", opener, failure.message());
        error = failure.value();
        return false;
    }
    // The caller asked for a fixed port, and bindAddress already holds it.
    if (!readPort)
        return true;
    sockaddr_storage bound {};
    if (std::error_code failure = Sys::GetSocketName(socket.Get(), bound).Error()) {
        log.Warn("%s: getsockname: %s", opener, failure.message());
        error = failure.value();
        return false;
    }
    // Takes over the port and nothing else; the address stays as it was requested.
    if (bindAddress.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(bindAddress).sin_port = reinterpret_cast<const sockaddr_in&>(bound).sin_port;
    else
        reinterpret_cast<sockaddr_in6&>(bindAddress).sin6_port = reinterpret_cast<const sockaddr_in6&>(bound).sin6_port;
    return true;
}

// One attempt at the IPv4 socket; port receives the bound port.
Net::SocketFd OpenIpSocket(const std::string& host, int& port, int& error)
{
    Log::Logger& log = Log::DefaultLogger();
    log.Notice("Opening IP socket: %s:%s", host.empty() ? "0.0.0.0" : host, PortText(port));
    error = 0;

    Net::SocketFd socket = CreateNonBlockingSocket(AF_INET, "NET_IPSocket", error);
    if (!socket.IsOpen())
        return {};
    int on = 1;
    if (std::error_code failure = Sys::SetSocketOption(socket.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)).Error()) {
        // Only broadcasts need it; the socket serves everything else.
        log.Warn("NET_IPSocket: setsockopt SO_BROADCAST: %s", failure.message());
    }

    sockaddr_storage bindAddress {};
    if (!host.empty()) {
        if (!Sys_StringToSockaddr(host.c_str(), reinterpret_cast<sockaddr*>(&bindAddress), sizeof(bindAddress), AF_INET))
            return {};
    } else {
        reinterpret_cast<sockaddr_in&>(bindAddress).sin_family = AF_INET;
        reinterpret_cast<sockaddr_in&>(bindAddress).sin_addr.s_addr = INADDR_ANY;
    }
    // Set after the lookup, so that whatever it left in the port field is replaced.
    reinterpret_cast<sockaddr_in&>(bindAddress).sin_port = Net::HostToNetwork16(static_cast<uint16_t>(port));

    // Port 0 asks the system for a free one, which has to be read back before BoundPort can report
    // it.
    if (!BindSocket(socket, "NET_IPSocket", bindAddress, sizeof(sockaddr_in), port == 0, error))
        return {};
    port = BoundPort(bindAddress);
    return socket;
}

// multicastOnIp6 has to go together with the sockets. If it stayed set, NET_JoinMulticast6 would
// take the group as joined already and return at once on the next IPv6 socket.
void CloseSockets(NetworkState& state)
{
    state.ip.Reset();
    state.multicast6.Reset();
    state.multicastOnIp6 = false;
    state.ip6.Reset();
    Net::detail::CloseSocks();
}

// Hands out a reference so that SetResolveMastersHook can assign through it; null until a hook is
// set.
Net::ResolveMastersHook& MastersHook()
{
    static Net::ResolveMastersHook hook = nullptr;
    return hook;
}

void ResolveMasters(int family)
{
    if (Net::ResolveMastersHook hook = MastersHook())
        hook(family);
}

// Tries the port and, when it is not 0, up to nine after it; stops early when the system
// lacks the family. open(port, error) makes one attempt and on success sets port to the
// bound one. Afterwards port is the bound port, or 0 when every attempt failed.
template <typename Open>
Net::SocketFd OpenWithRetries(int& port, Open open)
{
    // From 27960 the attempts run to 27969. Port 0 gets one, as trying other numbers has no
    // meaning when the system chooses.
    int attempts = port ? 10 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        int error = 0;
        Net::SocketFd socket = open(port, error);
        if (socket.IsOpen())
            return socket;
        // Another port cannot help when the system has no such address family.
        if (error == EAFNOSUPPORT)
            break;
        port = NextPort(port);
    }
    // OpenSockets relies on this 0: it opens no SOCKS relay then and publishes 0 as the current
    // port.
    port = 0;
    return {};
}

void OpenSockets(NetworkState& state, int flags, bool serverRunning)
{
    Log::Logger& log = Log::DefaultLogger();
    // Just a server needs a port that others know. Without one, 0 lets the system choose, so a
    // client does not take the server's port on the same machine.
    int port = serverRunning ? Net::ServerPort(NetCvar(state, kPort).intValue) : 0;
    int port6 = serverRunning ? Net::ServerPort(NetCvar(state, kPort6).intValue) : 0;

    // Rebuilt before NET_ShowIP, which prints this table.
    Net::detail::RebuildLocalAddresses(flags);
    NET_ShowIP();

    if (flags & Net::kEnableIp6) {
        std::string host = NetCvar(state, kIp6).text;
        // The lambda copies bound into the state on success only, so a failed attempt does not
        // overwrite boundIp6. It also reports the real port, which differs from the one asked for
        // when that was 0.
        state.ip6 = OpenWithRetries(port6, [&](int& attemptPort, int& error) {
            sockaddr_in6 bound {};
            Net::SocketFd socket = NET_IP6Socket(host.c_str(), attemptPort, &bound, &error);
            if (socket.IsOpen()) {
                state.boundIp6 = bound;
                attemptPort = Net::NetworkToHost16(bound.sin6_port);
            }
            return socket;
        });
        if (!state.ip6.IsOpen())
            log.Warn("Couldn't bind to an IPv6 address.");
    }

    if (flags & Net::kEnableIp) {
        std::string host = NetCvar(state, kIp).text;
        state.ip = OpenWithRetries(port, [&](int& attemptPort, int& error) { return OpenIpSocket(host, attemptPort, error); });
        if (!state.ip.IsOpen())
            log.Warn("Couldn't bind to an IPv4 address.");
    }

    // port is 0 after a failed IPv4 bind, and then there is nothing to relay for.
    if (port != 0 && NetCvar(state, kSocksEnabled).intValue != 0)
        NET_OpenSocks(port);

    // Publishes the ports after the retries: with 27960 taken and 27961 free, net_currentPort
    // reads 27961.
    Cvar_Set("net_currentPort", std::to_string(port).c_str());
    Cvar_Set("net_currentPort6", std::to_string(port6).c_str());

    std::string group = NetCvar(state, kMcast6Addr).text;
    sockaddr_storage groupAddress {};
    if (!group.empty() && Sys_StringToSockaddr(group.c_str(), reinterpret_cast<sockaddr*>(&groupAddress), sizeof(groupAddress), AF_INET6)) {
        // Kept as the 16 raw address bytes, the form in which joining and leaving hand it to the
        // system.
        std::memcpy(state.multicastGroup.data(), &reinterpret_cast<const sockaddr_in6&>(groupAddress).sin6_addr, state.multicastGroup.size());
        std::string interfaceName = NetCvar(state, kMcast6Iface).text;
        state.multicastInterface = interfaceName.empty() ? 0 : Net::detail::InterfaceIndex(interfaceName.c_str());
    } else {
        log.Warn("NET_JoinMulticast6: Incorrect multicast address given, please set cvar %s to a sane value.\n", "net_mcast6addr");
        // Adds the flag to those already set, which makes NET_JoinMulticast6 return early. It goes
        // through SetOwnCvar because a plain write would count as a change and make the next
        // NET_Config reopen the sockets.
        SetOwnCvar(kEnabled, std::to_string(NetCvar(state, kEnabled).intValue | Net::kDisableMulticast6));
    }

    // The sockets may now be of other families or ports; the next server frame submits the
    // names again.
    ResolveMasters(0);
}

// IPv6 multicast addresses are those in ff00::/8, so the first byte decides.
bool IsMulticast(const in6_addr& address)
{
    return address.s6_addr[0] == 0xff;
}

// True for ::, where all 16 bytes are 0.
bool IsAnyAddress(const in6_addr& address)
{
    for (uint8_t byte : address.s6_addr) {
        if (byte != 0)
            return false;
    }
    return true;
}

} // namespace

void NET_Config(bool enable)
{
    NetworkState& state = State();
    // Comes before any cvar is read, since registering both fills in the views and applies the
    // latched values.
    bool modified = RegisterCvars(state);
    int flags = NetCvar(state, kEnabled).intValue;
    bool serverRunning = Net::detail::ServerRunning().intValue != 0;
    bool enabled = enable && flags != 0;

    bool stop = false;
    bool start = false;
    // While networking stays on, a changed cvar or a server that started or stopped means closing
    // and opening again; the server matters because it decides between the configured ports and 0.
    // While it stays off nothing happens, and the new values are read when it is next turned on.
    if (enabled == state.networkingEnabled) {
        if (enabled && (modified || serverRunning != state.serverRunning))
            stop = start = true;
    } else if (enabled) {
        start = true;
    } else {
        stop = true;
    }
    state.networkingEnabled = enabled;
    state.serverRunning = serverRunning;

    // Closing comes first. The old sockets would otherwise still hold their ports, and the retries
    // would move a server from 27960 to 27961.
    if (stop)
        CloseSockets(state);
    if (start)
        OpenSockets(state, flags, serverRunning);
}

// Consults the constant table and not the registered views, so it works before the first
// NET_Config.
bool NET_IsConfigCvar(std::string_view name)
{
    return std::any_of(std::begin(kNetCvars), std::end(kNetCvars),
        [&](const LegacyCvarDefault& cvar) { return Str::IsIEqual(cvar.name, name); });
}

Net::SocketFd NET_IP6Socket(const char* host, int port, sockaddr_in6* boundAddress, int* error)
{
    Log::Logger& log = Log::DefaultLogger();
    std::string_view hostText = host ? host : "";
    // Brackets keep the colons of an address apart from the port: [::1]:27960. A host name has no
    // colon and is printed without them.
    bool bracket = hostText.empty() || hostText.find(':') != std::string_view::npos;
    log.Notice("Opening IP6 socket: %s%s%s:%s", bracket ? "[" : "", hostText.empty() ? "::" : hostText,
        bracket ? "]" : "", PortText(port));

    // error may be null, and the code below can write to errorNumber either way.
    int ignored = 0;
    int& errorNumber = error ? *error : ignored;
    errorNumber = 0;

    Net::SocketFd socket = CreateNonBlockingSocket(AF_INET6, "NET_IP6Socket", errorNumber);
    if (!socket.IsOpen())
        return {};
    // Restricts the socket to IPv6, so that the IPv4 socket can be bound to the same number; both
    // ports default to 27960. A failure is logged, and the bind is still tried.
    int on = 1;
    if (std::error_code failure = Sys::SetSocketOption(socket.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)).Error()) {
        log.Warn("NET_IP6Socket: setsockopt IPV6_V6ONLY: %s", failure.message());
        errorNumber = failure.value();
    }

    sockaddr_storage bindStorage {};
    auto& bindAddress = reinterpret_cast<sockaddr_in6&>(bindStorage);
    if (!hostText.empty()) {
        if (!Sys_StringToSockaddr(host, reinterpret_cast<sockaddr*>(&bindStorage), sizeof(bindStorage), AF_INET6)) {
            // A host that cannot be turned into an address is no socket error, so the caller sees
            // a closed socket with error 0.
            errorNumber = 0;
            return {};
        }
    } else {
        bindAddress.sin6_family = AF_INET6;
        bindAddress.sin6_addr = in6addr_any;
    }
    bindAddress.sin6_port = Net::HostToNetwork16(static_cast<uint16_t>(port));

    // The port is read back just when it was left to the system and the caller wants to know it.
    if (!BindSocket(socket, "NET_IP6Socket", bindStorage, sizeof(bindAddress), boundAddress && port == 0, errorNumber))
        return {};
    if (boundAddress)
        *boundAddress = bindAddress;
    // Clears what a failed IPV6_V6ONLY may have left, so an open socket comes with error 0.
    errorNumber = 0;
    return socket;
}

void NET_JoinMulticast6()
{
    NetworkState& state = State();
    // Returns when there is no IPv6 socket, when the group is already joined either way, or when
    // multicast is turned off. The test of ip6 must stay first: an open socket means that
    // NET_Config has run, and NetCvar needs its views.
    if (!state.ip6.IsOpen() || state.multicast6.IsOpen() || state.multicastOnIp6 || (NetCvar(state, kEnabled).intValue & Net::kDisableMulticast6))
        return;

    Log::Logger& log = Log::DefaultLogger();
    const in6_addr& bound = state.boundIp6.sin6_addr;
    // A socket bound to one unicast address does not receive packets sent to the group, so a
    // second one is bound to the group's address on the same port. One bound to :: or to a
    // multicast address can serve by itself.
    if (!IsAnyAddress(bound) && !IsMulticast(bound)) {
        std::string group = NetCvar(state, kMcast6Addr).text;
        state.multicast6 = NET_IP6Socket(group.c_str(), Net::NetworkToHost16(state.boundIp6.sin6_port), nullptr, nullptr);
    }
    // Also the way out when the second socket could not be opened. It has to be set before the
    // next line, as Multicast6SocketFd chooses by it.
    state.multicastOnIp6 = !state.multicast6.IsOpen();
    int fd = Net::Multicast6SocketFd();

    // On failure a socket of its own is given up; the IPv6 socket itself stays in use.
    auto giveUp = [&state] {
        state.multicast6.Reset();
        state.multicastOnIp6 = false;
    };

    // Selects the interface for outgoing multicast packets; the request further down names it
    // again for the receiving side.
    if (state.multicastInterface) {
        if (std::error_code failure = Sys::SetSocketOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &state.multicastInterface, sizeof(state.multicastInterface)).Error()) {
            log.Notice("NET_JoinMulticast6: Couldn't set scope on multicast socket: %s", failure.message());
            giveUp();
            return;
        }
    }

    ipv6_mreq request {};
    std::memcpy(&request.ipv6mr_multiaddr, state.multicastGroup.data(), state.multicastGroup.size());
    request.ipv6mr_interface = state.multicastInterface;
    // After a failure here giveUp leaves both marks of a joined group cleared, so a later call
    // tries again.
    if (std::error_code failure = Sys::SetSocketOption(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof(request)).Error()) {
        log.Notice("NET_JoinMulticast6: Couldn't join multicast group: %s", failure.message());
        giveUp();
    }
}

void NET_LeaveMulticast6()
{
    NetworkState& state = State();
    // Only the shared IPv6 socket has to leave the group explicitly, because it stays open. A
    // separate multicast socket is closed below, which ends its membership.
    if (state.multicastOnIp6 && state.ip6.IsOpen()) {
        ipv6_mreq request {};
        std::memcpy(&request.ipv6mr_multiaddr, state.multicastGroup.data(), state.multicastGroup.size());
        request.ipv6mr_interface = state.multicastInterface;
        // Leaving a group the socket is in cannot fail in a way worth reporting; the
        // socket closes at the next reconfiguration anyway.
        (void)Sys::SetSocketOption(state.ip6.Get(), IPPROTO_IPV6, IPV6_LEAVE_GROUP, &request, sizeof(request));
    }
    state.multicast6.Reset();
    state.multicastOnIp6 = false;
}

// port is the bound IPv4 port that OpenSockets passes on. The cvars are read here at each call, so
// NET_Config must have registered them.
void NET_OpenSocks(int port)
{
    NetworkState& state = State();
    Net::detail::SocksSettings settings;
    settings.server = NetCvar(state, kSocksServer).text;
    settings.port = NetCvar(state, kSocksPort).intValue;
    settings.username = NetCvar(state, kSocksUsername).text;
    settings.password = NetCvar(state, kSocksPassword).text;
    Net::detail::OpenSocks(port, settings);
}

// Prints the table as RebuildLocalAddresses last left it; entries of any type but Ip are labelled
// IP6.
void NET_ShowIP()
{
    for (const Net::detail::LocalAddress& entry : Net::detail::LocalAddresses()) {
        std::string host = Net::detail::NumericHost(reinterpret_cast<const sockaddr&>(entry.address));
        Cmd::CmdBase::Print(entry.type == Net::AddressType::Ip ? "IP: %s" : "IP6: %s", host);
    }
}

// Turning networking off first makes the second call a start, which opens the sockets even if no
// cvar has changed. The resolver is stopped in between, while the sockets are closed. With
// net_enabled at 0 the second call opens nothing.
void NET_Restart_f()
{
    NET_Config(false);
    ResolveMasters(0);
    Net::Resolver().Stop();
    NET_Config(true);
}

namespace Net {

int IpSocketFd()
{
    return State().ip.Get();
}

int Ip6SocketFd()
{
    return State().ip6.Get();
}

// Follows the choice made by NET_JoinMulticast6: the shared IPv6 socket or the separate one.
int Multicast6SocketFd()
{
    NetworkState& state = State();
    if (state.multicastOnIp6)
        return state.ip6.Get();
    return state.multicast6.Get();
}

// Zeros until a group has been read from net_mcast6addr; an address that cannot be read leaves the
// previous group in place.
const std::array<uint8_t, 16>& Multicast6Group()
{
    return State().multicastGroup;
}

void SetResolveMastersHook(ResolveMastersHook hook)
{
    MastersHook() = hook;
}

// Brings any number into the range of ports: 0 stays 0, for a port the system chooses, and 1 to
// 1023 become 1024. The remainder of a negative number is negative in C++, hence the addition and
// the second remainder: -1 gives 65535, and 65616 gives 80 and so 1024.
int ServerPort(int configured)
{
    int port = ((configured % 65536) + 65536) % 65536;
    if (port != 0 && port < 1024)
        return 1024;
    return port;
}

} // namespace Net
