#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/string/Format.h"
#include "engine/network/NetAddress.h"
#include "engine/network/protocol/OutOfBand.h"

struct msg_t;

// Moving datagrams: sending to an address through the right socket, the SOCKS relay or the
// loopback; out-of-band text packets; receiving from the sockets. Main thread only.
// The out-of-band marker is in OutOfBand.h.

// Sends from side: loopback addresses go to the other side's loopback queue, bot and bad
// addresses are dropped, everything else goes to Sys_SendPacket.
void NET_SendPacket(netSource_t side, int32_t length, const void* data, const netAddress_t& to);
// The same for a datagram held in two pieces, a header and then a body: the loopback copies
// each straight into its slot, so a channel's packet is never joined only to be copied again.
void NET_SendPacketParts(netSource_t side, int32_t headerLength, const void* header, int32_t bodyLength, const void* body,
    const netAddress_t& to);

// Sends on the socket of the destination's family. Nothing is reported when that socket is
// not open, or when the system would block; other send errors are notices. A destination
// type without a socket form is a program error and fatal ("Sys_SendPacket: bad address
// type"). A datagram that would not fit the relay's buffer is dropped with a notice.
void Sys_SendPacket(int32_t length, const void* data, const netAddress_t& to);

// The marker and the text, text length + 4 bytes, by NET_SendPacket.
void NET_OutOfBandPrint(netSource_t side, const netAddress_t& to, std::string_view text);

// The formatted forms; a call without arguments is the plain form, its text used as is.
template <typename Arg, typename... Args>
void NET_OutOfBandPrint(netSource_t side, const netAddress_t& to, std::string_view format, const Arg& arg, const Args&... args)
{
    NET_OutOfBandPrint(side, to, std::string_view(Str::Format(format, arg, args...)));
}

// Receives one datagram from the IPv4, the IPv6 and then the separate multicast socket,
// the first that has one, into msg's buffer (which must hold at least 32768 bytes; at most
// that many are received). Sets from and msg's usedBytes; the cursors are left to the
// reader. False when nothing
// was waiting, or when the datagram taken was dropped: oversize ("Oversize packet from
// %s"), or from the relay without its header.
[[nodiscard]] bool NET_GetPacket(netAddress_t& from, msg_t& msg);
