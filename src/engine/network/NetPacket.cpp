/*
 * Carries datagrams between the engine and its UDP sockets, splitting off loopback traffic before
 * a socket is involved. Text packets pass through NET_SendPacket into NET_SendPacketParts, which
 * picks by destination type between the loopback queue, a silent drop and Sys_SendPacket. There
 * the address form and the relay state decide whether the datagram goes out directly or behind a
 * SOCKS header. NET_GetPacket runs the other way: it tries the open sockets in turn and hands the
 * first datagram to AcceptDatagram, which strips a relay header and refuses oversize data. Both
 * directions consult the same relay state, which affects IPv4 traffic only.
 */
#include "engine/network/NetPacket.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Syscalls.h"
#include "engine/network/Loopback.h"
#include "engine/network/Message.h"
#include "engine/network/NetConfig.h"
#include "engine/network/detail/NetCvars.h"
#include "engine/network/detail/NetSyscalls.h"
#include "engine/network/detail/SocksRelay.h"

namespace {

bool IsOutOfBand(int32_t length, const void* data)
{
    // The length test comes first so that the comparison does not read past a datagram shorter
    // than the marker; a negative length fails it too.
    return length >= 4 && std::memcmp(data, kOutOfBandMarker, 4) == 0;
}

bool IsWouldBlock(int error)
{
    // POSIX lets the two codes differ, so both are tested.
    return error == EAGAIN || error == EWOULDBLOCK;
}

socklen_t SocketAddressLength(const sockaddr_storage& address)
{
    // The length passed with an address has to fit its family, not the larger storage; a family
    // other than IPv6 is measured as IPv4.
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// The IPv4 socket for IPv4 and broadcast, the IPv6 socket for IPv6 and multicast, a dual
// address in its effective family; -1 when that socket is not open.
int SocketFor(const netAddress_t& to, int enabledFlags)
{
    switch (to.type) {
    case Net::AddressType::Broadcast:
    case Net::AddressType::Ip:
        return Net::IpSocketFd();
    case Net::AddressType::Ip6:
    case Net::AddressType::Multicast6:
        return Net::Ip6SocketFd();
    case Net::AddressType::Dual:
        return Net::IsDualIp6(enabledFlags) ? Net::Ip6SocketFd() : Net::IpSocketFd();
    case Net::AddressType::Bot:
    case Net::AddressType::Bad:
    case Net::AddressType::Loopback:
        break;
    }
    return -1;
}

bool HasSocketForm(Net::AddressType type)
{
    // Without a default label, a compiler that checks switches over enumerations can point here,
    // and at SocketFor, when an address type is added.
    switch (type) {
    case Net::AddressType::Broadcast:
    case Net::AddressType::Ip:
    case Net::AddressType::Ip6:
    case Net::AddressType::Dual:
    case Net::AddressType::Multicast6:
        return true;
    case Net::AddressType::Bot:
    case Net::AddressType::Bad:
    case Net::AddressType::Loopback:
        break;
    }
    return false;
}

// Sends one datagram to the relay with the request header naming the real destination.
std::error_code SendThroughRelay(int fd, int32_t length, const void* data, const sockaddr_in& to)
{
    using namespace Net::detail;
    // The buffer has a fixed size, so the caller must have checked that length is in
    // 0..kSocksMaxPayload before the copy below.
    std::array<uint8_t, kSocksDatagramCapacity> datagram;
    datagram[0] = 0x00;
    datagram[1] = 0x00;
    datagram[2] = 0x00;
    // Says that an IPv4 address follows: four bytes of address, then two of port, both already in
    // network order and copied as they are.
    datagram[3] = 0x01;
    std::memcpy(&datagram[4], &to.sin_addr, 4);
    std::memcpy(&datagram[8], &to.sin_port, 2);
    std::memcpy(&datagram[kSocksHeaderLength], data, static_cast<size_t>(length));
    // The socket call is aimed at the relay; the real destination travels only in the header.
    const sockaddr_in& relay = Relay().address;
    return Sys::SendTo(fd, datagram.data(), static_cast<size_t>(kSocksHeaderLength + length), 0,
        reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)).Error();
}

bool IsFromRelay(const sockaddr_storage& sender)
{
    const Net::detail::SocksRelay& relay = Net::detail::Relay();
    if (!relay.active || sender.ss_family != AF_INET)
        return false;
    const auto& in = reinterpret_cast<const sockaddr_in&>(sender);
    // Port and address must both match, so another program on the relay's host still counts as an
    // ordinary sender. Both sides are in network order and need no conversion.
    return in.sin_addr.s_addr == relay.address.sin_addr.s_addr && in.sin_port == relay.address.sin_port;
}

void SenderToAddress(const sockaddr_storage& sender, netAddress_t& from)
{
    // Clears what an earlier packet left in the caller's address, since the branches below do not
    // set every field.
    from = {};
    if (sender.ss_family == AF_INET6) {
        SockaddrToNetadr(reinterpret_cast<const sockaddr_in6&>(sender), from);
        return;
    }
    const auto& in = reinterpret_cast<const sockaddr_in&>(sender);
    from.type = Net::AddressType::Ip;
    std::memcpy(from.ip.data(), &in.sin_addr, from.ip.size());
    // The port stays in network order, as it does in the relay branch of AcceptDatagram.
    from.port = in.sin_port;
}

// Takes the datagram that arrived on the IPv4 socket (isIpSocket) or another one into the
// engine's terms; false when it is dropped.
bool AcceptDatagram(bool isIpSocket, const sockaddr_storage& sender, size_t received, size_t capacity,
    netAddress_t& from, msg_t& msg)
{
    using namespace Net::detail;
    size_t payload = received;
    if (isIpSocket && IsFromRelay(sender)) {
        // Only datagrams relayed for a peer carry the header; anything else from the relay
        // has no sender to hand on and is ignored.
        if (received <= 9 || msg.data[0] != 0x00 || msg.data[1] != 0x00 || msg.data[2] != 0x00 || msg.data[3] != 0x01)
            return false;
        // The sender is read out of the header before the move below overwrites those bytes.
        from = {};
        from.type = Net::AddressType::Ip;
        std::memcpy(from.ip.data(), &msg.data[4], from.ip.size());
        std::memcpy(&from.port, &msg.data[8], sizeof(from.port));
        // A datagram of 12 bytes leaves a payload of 2; one of exactly 10 is accepted with an
        // empty payload.
        payload = received - kSocksHeaderLength;
        // Source and destination overlap, which memmove allows and memcpy does not.
        std::memmove(msg.data, msg.data + kSocksHeaderLength, payload);
    } else {
        SenderToAddress(sender, from);
    }
    // The datagram may have been cut to the buffer; it cannot be told from one that fits
    // exactly, so both are refused.
    if (received >= capacity) {
        // The notice names the sender, which is why from is filled in before the size check. The
        // check uses the received size, header included, because that is what the buffer had to
        // hold.
        Log::DefaultLogger().Notice("Oversize packet from %s", NET_AdrToString(from));
        return false;
    }
    msg.usedBytes = static_cast<int32_t>(payload);
    return true;
}

} // namespace

void NET_SendPacket(netSource_t side, int32_t length, const void* data, const netAddress_t& to)
{
    NET_SendPacketParts(side, length, data, 0, nullptr, to);
}

void NET_SendPacketParts(netSource_t side, int32_t headerLength, const void* header, int32_t bodyLength, const void* body,
    const netAddress_t& to)
{
    const int32_t length = headerLength + bodyLength;
    // The marker may straddle the two pieces, so the first four bytes are gathered before they are
    // tested. With a 2-byte header, 2 bytes come from the header and up to 2 from the body; with a
    // header of 4 or more, the body adds none.
    if (Net::detail::ShowPackets().intValue != 0) {
        uint8_t start[4] = {};
        const int32_t fromHeader = std::clamp(headerLength, 0, 4);
        std::memcpy(start, header, static_cast<size_t>(fromHeader));
        if (bodyLength > 0)
            std::memcpy(start + fromHeader, body, static_cast<size_t>(std::min(bodyLength, 4 - fromHeader)));
        if (IsOutOfBand(length, start))
            Log::DefaultLogger().Notice("send packet %4i", length);
    }

    switch (to.type) {
    case Net::AddressType::Loopback:
        NET_SendLoopPacketParts(side, headerLength, header, bodyLength, body);
        return;
    case Net::AddressType::Bot:
    case Net::AddressType::Bad:
        return;
    case Net::AddressType::Broadcast:
    case Net::AddressType::Ip:
    case Net::AddressType::Ip6:
    case Net::AddressType::Dual:
    case Net::AddressType::Multicast6:
        // Without a body the header is already one buffer and goes out uncopied. Its length is
        // passed on unchanged, even when negative, and the relay path of Sys_SendPacket then
        // reports it.
        if (bodyLength <= 0) {
            Sys_SendPacket(headerLength, header, to);
            return;
        }
        // A negative header length together with a body sends nothing, as it could not size the
        // joined buffer.
        if (headerLength >= 0) {
            // A socket takes one buffer; joining costs little beside the system call.
            std::vector<uint8_t> joined(static_cast<size_t>(headerLength) + static_cast<size_t>(bodyLength));
            std::memcpy(joined.data(), header, static_cast<size_t>(headerLength));
            std::memcpy(joined.data() + headerLength, body, static_cast<size_t>(bodyLength));
            Sys_SendPacket(static_cast<int32_t>(joined.size()), joined.data(), to);
        }
        return;
    }
}

void Sys_SendPacket(int32_t length, const void* data, const netAddress_t& to)
{
    // Tested before the socket lookup, because SocketFor answers -1 for these types and the
    // mistake would pass as a switched-off family.
    if (!HasSocketForm(to.type))
        Sys::Error("Sys_SendPacket: bad address type");

    const int flags = Net::EnabledFlags();
    const int fd = SocketFor(to, flags);
    // A family that is switched off, or failed to open, simply has no traffic.
    if (fd < 0)
        return;
    // Multicast shares the IPv6 socket for sending, so that socket can be open while multicast
    // alone is switched off.
    if (to.type == Net::AddressType::Multicast6 && (flags & Net::kDisableMulticast6))
        return;

    sockaddr_storage address {};
    NetadrToSockaddr(to, address);

    std::error_code failure;
    // Decided by the family of the converted address, so a dual address that resolves to IPv4 is
    // relayed too, while IPv6 goes out directly even with the relay active.
    if (address.ss_family == AF_INET && Net::detail::Relay().active) {
        // A payload of 4086 bytes plus the 10-byte header fills the 4096-byte buffer; 4087 is
        // refused. A negative length must stop here as well, since the cast to size_t would make
        // it huge.
        if (length < 0 || length > Net::detail::kSocksMaxPayload) {
            Log::DefaultLogger().Notice("Sys_SendPacket: dropped a packet of %i bytes, which does not fit the SOCKS relay's buffer", length);
            return;
        }
        failure = SendThroughRelay(fd, length, data, reinterpret_cast<const sockaddr_in&>(address));
    } else {
        failure = Sys::SendTo(fd, data, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&address),
            SocketAddressLength(address)).Error();
    }
    if (!failure || IsWouldBlock(failure.value()))
        return;
    // An exception to the notices below: a broadcast for which the system has no usable address is
    // dropped quietly.
    if (to.type == Net::AddressType::Broadcast && failure.value() == EADDRNOTAVAIL)
        return;
    if (address.ss_family == AF_INET)
        Log::DefaultLogger().Notice("Sys_SendPacket (ipv4): %s", failure.message());
    else if (address.ss_family == AF_INET6)
        Log::DefaultLogger().Notice("Sys_SendPacket (ipv6): %s", failure.message());
    else
        Log::DefaultLogger().Notice("Sys_SendPacket (%i): %s", static_cast<int>(address.ss_family), failure.message());
}

void NET_OutOfBandPrint(netSource_t side, const netAddress_t& to, std::string_view text)
{
    // The explicit count takes exactly the four marker bytes. The size sent later leaves out the
    // string's terminator, so "getinfo" travels as 4 + 7 = 11 bytes.
    std::string packet(reinterpret_cast<const char*>(kOutOfBandMarker), 4);
    packet.append(text);
    NET_SendPacket(side, static_cast<int32_t>(packet.size()), packet.data(), to);
}

bool NET_GetPacket(netAddress_t& from, msg_t& msg)
{
    // A negative maxsize becomes 0, and a buffer larger than kMaxMsgLen is still filled only up to
    // that limit.
    const size_t capacity = static_cast<size_t>(std::clamp(msg.maxsize, 0, kMaxMsgLen));
    const int ip = Net::IpSocketFd();
    const int ip6 = Net::Ip6SocketFd();
    const int multicast = Net::Multicast6SocketFd();
    // When multicast arrives on the IPv6 socket itself, the third entry becomes -1 so that the
    // same descriptor is not tried twice.
    const int sockets[] = {ip, ip6, multicast != ip6 ? multicast : -1};

    for (int fd : sockets) {
        if (fd < 0)
            continue;
        sockaddr_storage sender {};
        // One datagram, cut to capacity when it was longer.
        auto received = Sys::ReceiveFrom(fd, msg.data, capacity, MSG_DONTWAIT, sender);
        if (received.Failed()) {
            std::error_code failure = received.Error();
            // An empty socket is the normal case and a connection reset is passed over quietly;
            // after any failure the next socket still gets its turn.
            if (!IsWouldBlock(failure.value()) && failure.value() != ECONNRESET)
                Log::DefaultLogger().Notice("NET_GetPacket: %s", failure.message());
            continue;
        }
        // Returns even when the datagram is refused, so false does not prove that the remaining
        // sockets are empty. The flag tells AcceptDatagram whether a relay header is possible.
        return AcceptDatagram(fd == ip, sender, received.Value(), capacity, from, msg);
    }
    return false;
}
