/*
 * Sets up a SOCKS5 UDP relay over a TCP control connection and keeps the result in one
 * process-wide state. OpenSocks resets that state, connects to the proxy, negotiates a method,
 * logs in if the proxy asks for it and requests a UDP association. Each step sends one message and
 * checks one reply before the next may start, and the first failure logs a message and ends the
 * attempt. The state becomes active only after the last step, so a failed attempt leaves it
 * inactive.
 */
#include "engine/network/detail/SocksRelay.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "engine/core/log/Log.h"
#include "engine/core/os/Syscalls.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/detail/NetSyscalls.h"

namespace Net::detail {

namespace {

// Every answer of the proxy is received into a buffer of this size, one receive each.
constexpr size_t kReplyCapacity = 64;

// Protocol bytes of SOCKS5. The password sub-negotiation carries its own version number, 1, which
// is why its messages do not start with kVersion.
constexpr uint8_t kVersion = 0x05;
constexpr uint8_t kMethodNone = 0x00;
constexpr uint8_t kMethodPassword = 0x02;
constexpr uint8_t kPasswordVersion = 0x01;
constexpr uint8_t kCommandUdpAssociate = 0x03;
constexpr uint8_t kAddressIp = 0x01;

// One answer of the proxy. Only the first length bytes were received; the rest stay zero, so
// length has to be checked before a byte is trusted to mean something.
struct Reply {
    std::array<uint8_t, kReplyCapacity> bytes {};
    size_t length = 0;
};

bool SendAll(int fd, const std::vector<uint8_t>& message)
{
    // A proxy that hung up must not raise SIGPIPE: the failure is reported instead.
    auto sent = Sys::Send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (sent.Failed()) {
        Log::DefaultLogger().Notice("NET_OpenSocks: send: %s", sent.Error().message());
        return false;
    }
    return true;
}

bool ReceiveReply(int fd, Reply& reply)
{
    auto received = Sys::Receive(fd, reply.bytes.data(), reply.bytes.size(), 0);
    if (received.Failed()) {
        Log::DefaultLogger().Notice("NET_OpenSocks: recv: %s", received.Error().message());
        return false;
    }
    // A connection closed by the proxy gives length 0 and still returns true; the length checks of
    // the callers turn it into a bad response.
    reply.length = received.Value();
    return true;
}

// Returns false in every case, so that a caller can log and fail in one return statement.
bool BadResponse()
{
    Log::DefaultLogger().Notice("NET_OpenSocks: bad response");
    return false;
}

// The proxy's IPv4 address at the port; false (with the warning) when there is none.
bool ProxyAddress(const SocksSettings& settings, sockaddr_in& proxy)
{
    Log::Logger& log = Log::DefaultLogger();
    AddrInfoResult found = GetAddressInfo(settings.server.c_str(), AF_UNSPEC);
    if (found.status != 0) {
        log.Warn("NET_OpenSocks: gethostbyname: %s", found.errorText);
        return false;
    }
    // The look-up accepts either family, so IPv6 entries may come first; the first IPv4 entry is
    // taken, as the control socket is AF_INET.
    const addrinfo* ip = found.list.get();
    while (ip && ip->ai_family != AF_INET)
        ip = ip->ai_next;
    if (!ip) {
        log.Warn("NET_OpenSocks: gethostbyname: address type was not AF_INET");
        return false;
    }
    // Copied out because the list is freed when found goes out of scope. The look-up was given no
    // service, so the port is filled in separately.
    std::memcpy(&proxy, ip->ai_addr, sizeof(proxy));
    proxy.sin_port = Net::HostToNetwork16(static_cast<uint16_t>(settings.port));
    return true;
}

// The user name and password sub-negotiation; the proxy chose it.
bool Authenticate(int fd, const SocksSettings& settings)
{
    // Version, then each string behind its one-byte length: "user" and "pw" give 1, 4, "user", 2,
    // "pw", nine bytes in all. The casts keep the full length only because OpenSocks has already
    // refused longer strings.
    std::vector<uint8_t> message = {kPasswordVersion, static_cast<uint8_t>(settings.username.size())};
    message.insert(message.end(), settings.username.begin(), settings.username.end());
    message.push_back(static_cast<uint8_t>(settings.password.size()));
    message.insert(message.end(), settings.password.begin(), settings.password.end());
    if (!SendAll(fd, message))
        return false;
    Reply reply;
    if (!ReceiveReply(fd, reply))
        return false;
    if (reply.length != 2 || reply.bytes[0] != kPasswordVersion)
        return BadResponse();
    if (reply.bytes[1] != 0) {
        Log::DefaultLogger().Notice("NET_OpenSocks: authentication failed");
        return false;
    }
    return true;
}

// Greeting, method choice and authentication; true when the proxy takes requests.
bool Negotiate(int fd, const SocksSettings& settings)
{
    // One non-empty string is enough to offer the password method. The second byte of the greeting
    // is the number of methods that follow, so it has to change together with the list.
    const bool credentials = !settings.username.empty() || !settings.password.empty();
    std::vector<uint8_t> greeting = credentials ? std::vector<uint8_t> {kVersion, 2, kMethodPassword, kMethodNone}
                                                : std::vector<uint8_t> {kVersion, 1, kMethodNone};
    if (!SendAll(fd, greeting))
        return false;
    Reply reply;
    if (!ReceiveReply(fd, reply))
        return false;
    if (reply.length != 2 || reply.bytes[0] != kVersion)
        return BadResponse();
    // With no authentication chosen, the proxy takes requests at once, even if credentials were
    // offered.
    if (reply.bytes[1] == kMethodNone)
        return true;
    if (reply.bytes[1] == kMethodPassword)
        return Authenticate(fd, settings);
    Log::DefaultLogger().Notice("NET_OpenSocks: request denied");
    return false;
}

// The UDP association for the local port; the relay's address on success.
bool Associate(int fd, int localPort, sockaddr_in& relay)
{
    Log::Logger& log = Log::DefaultLogger();
    const uint16_t port = static_cast<uint16_t>(localPort);
    std::vector<uint8_t> request = {kVersion, kCommandUdpAssociate, 0x00, kAddressIp, 0, 0, 0, 0,
        static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port & 0xff)};
    if (!SendAll(fd, request))
        return false;
    Reply reply;
    if (!ReceiveReply(fd, reply))
        return false;
    // The length is checked in stages, so that a refusal of only two bytes still gets its code
    // logged; the address type needs four bytes, and the whole IPv4 reply ten: four of header,
    // four of address, two of port.
    if (reply.length < 2 || reply.bytes[0] != kVersion)
        return BadResponse();
    if (reply.bytes[1] != 0) {
        log.Notice("NET_OpenSocks: request denied: %i", static_cast<int>(reply.bytes[1]));
        return false;
    }
    if (reply.length < 4)
        return BadResponse();
    if (reply.bytes[3] != kAddressIp) {
        log.Notice("NET_OpenSocks: relay address is not IPV4: %i", static_cast<int>(reply.bytes[3]));
        return false;
    }
    // Without all of the address and the port there is nowhere to send to.
    if (reply.length < 10)
        return BadResponse();
    relay = {};
    relay.sin_family = AF_INET;
    // Address and port arrive in network byte order, which is what sockaddr_in holds, so neither
    // is swapped.
    std::memcpy(&relay.sin_addr, &reply.bytes[4], 4);
    std::memcpy(&relay.sin_port, &reply.bytes[8], 2);
    return true;
}

} // namespace

SocksRelay& Relay()
{
    static SocksRelay relay;
    return relay;
}

void OpenSocks(int localPort, const SocksSettings& settings)
{
    Log::Logger& log = Log::DefaultLogger();
    SocksRelay& state = Relay();
    // Any earlier relay is dropped first, so every early return below leaves the relay inactive.
    state.active = false;
    state.control.Reset();
    log.Notice("Opening connection to SOCKS server.");

    // The sub-negotiation gives each a one-byte length; a longer one would be cut short.
    if (settings.username.size() > kSocksMaxCredentialLength || settings.password.size() > kSocksMaxCredentialLength) {
        log.Warn("NET_OpenSocks: the user name and the password may have at most %i bytes each",
            static_cast<int>(kSocksMaxCredentialLength));
        return;
    }

    auto made = Sys::Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (made.Failed()) {
        log.Warn("NET_OpenSocks: socket: %s", made.Error().message());
        return;
    }
    // Held locally until the association succeeds; an early return does not touch the control
    // socket in the shared state.
    Net::SocketFd control = std::move(made).Value();

    sockaddr_in proxy {};
    if (!ProxyAddress(settings, proxy))
        return;
    if (std::error_code failure = Sys::Connect(control.Get(), reinterpret_cast<const sockaddr*>(&proxy), sizeof(proxy)).Error()) {
        log.Notice("NET_OpenSocks: connect: %s", failure.message());
        return;
    }

    sockaddr_in relay {};
    if (!Negotiate(control.Get(), settings) || !Associate(control.Get(), localPort, relay))
        return;
    state.address = relay;
    // The connection is kept although the handshake is over: in SOCKS5 the UDP association ends
    // when the TCP connection it was requested on closes.
    state.control = std::move(control);
    state.active = true;
}

void CloseSocks()
{
    SocksRelay& state = Relay();
    // Giving up the control connection also ends the association at the proxy. The old relay
    // address stays in the state, so active must be checked before it is used.
    state.control.Reset();
    state.active = false;
}

} // namespace Net::detail
