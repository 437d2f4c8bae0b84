#include "engine/network/NetChannel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/network/NetPacket.h"
#include "engine/network/detail/NetCvars.h"

namespace {

const char* SideName(netSource_t side)
{
    return side == netSource_t::client ? "client" : "server";
}

// The header every packet of this end starts with.
void WriteHeader(const netChannel_t& channel, msg_t& packet, uint32_t sequence)
{
    MSG_WriteLong(&packet, static_cast<int32_t>(sequence));
    if (channel.source == netSource_t::client)
        MSG_WriteShort(&packet, channel.qport);
}

// Sends the header built in packet followed by the body, as one datagram, and returns the
// packet's length. The body goes straight from where it lies, not through the header's
// buffer; a packet that would not fit that buffer whole is never sent in part.
int32_t SendPacket(const netChannel_t& channel, const msg_t& packet, const uint8_t* body, int32_t length)
{
    if (packet.overflowed || length < 0 || length > packet.maxsize - packet.usedBytes)
        return packet.usedBytes;
    NET_SendPacketParts(channel.source, packet.usedBytes, packet.data, length, body, channel.remoteAddress);
    return packet.usedBytes + length;
}

} // namespace

void Netchan_Setup(netSource_t side, netChannel_t& channel, const netAddress_t& remote, int32_t qport)
{
    channel.source = side;
    channel.dropped = 0;
    channel.remoteAddress = remote;
    channel.qport = qport;
    channel.incomingSequence = 0;
    channel.outgoingSequence = 1;
    channel.fragmentSequence = 0;
    channel.fragmentLength = 0;
    std::memset(channel.fragmentBuffer, 0, sizeof(channel.fragmentBuffer));
    channel.unsentFragments = false;
    channel.unsentStart = 0;
    channel.unsentLength = 0;
    std::memset(channel.unsentBuffer, 0, sizeof(channel.unsentBuffer));
}

void Netchan_Transmit(netChannel_t& channel, int32_t length, const uint8_t* data)
{
    if (length < 0 || length > kMaxMsgLen)
        Sys::Drop("Netchan_Transmit: length = %i", length);
    channel.unsentStart = 0;

    if (length >= kFragmentSize) {
        channel.unsentFragments = true;
        channel.unsentLength = length;
        std::memcpy(channel.unsentBuffer, data, static_cast<size_t>(length));
        Netchan_TransmitNextFragment(channel);
        return;
    }

    uint8_t buffer[kMaxPacketLength];
    msg_t packet;
    MSG_InitOOB(&packet, buffer, sizeof(buffer));
    WriteHeader(channel, packet, static_cast<uint32_t>(channel.outgoingSequence));
    channel.outgoingSequence++;
    const int32_t sent = SendPacket(channel, packet, data, length);

    if (Net::detail::ShowPackets().intValue != 0) {
        Log::DefaultLogger().Notice("%s send %4i : s=%i ack=%i", SideName(channel.source), sent,
            channel.outgoingSequence - 1, channel.incomingSequence);
    }
}

void Netchan_TransmitNextFragment(netChannel_t& channel)
{
    const int32_t fragmentLength = std::min(kFragmentSize, channel.unsentLength - channel.unsentStart);

    uint8_t buffer[kMaxPacketLength];
    msg_t packet;
    MSG_InitOOB(&packet, buffer, sizeof(buffer));
    WriteHeader(channel, packet, static_cast<uint32_t>(channel.outgoingSequence) | kFragmentBit);
    MSG_WriteShort(&packet, channel.unsentStart);
    MSG_WriteShort(&packet, fragmentLength);
    const int32_t sent = SendPacket(channel, packet, channel.unsentBuffer + channel.unsentStart, fragmentLength);

    if (Net::detail::ShowPackets().intValue != 0) {
        Log::DefaultLogger().Notice("%s send %4i : s=%i fragment=%i,%i", SideName(channel.source), sent,
            channel.outgoingSequence, channel.unsentStart, fragmentLength);
    }

    channel.unsentStart += fragmentLength;
    // A full-sized fragment always promises another, so a message ending exactly on a
    // fragment boundary is closed by an empty one.
    if (channel.unsentStart == channel.unsentLength && fragmentLength != kFragmentSize) {
        channel.outgoingSequence++;
        channel.unsentFragments = false;
    }
}

bool Netchan_Process(netChannel_t& channel, msg_t& msg)
{
    Log::Logger& log = Log::DefaultLogger();
    const bool showPackets = Net::detail::ShowPackets().intValue != 0;
    // Refusals and losses are traced under either switch.
    auto showDrop = [showPackets] { return showPackets || Net::detail::ShowDrop().intValue != 0; };

    MSG_BeginReadingOOB(&msg);
    auto sequence = static_cast<uint32_t>(MSG_ReadLong(&msg));
    const bool fragmented = (sequence & kFragmentBit) != 0;
    sequence &= ~kFragmentBit;
    const auto number = static_cast<int32_t>(sequence);

    // The server found the client by this qport before handing the packet over.
    if (channel.source == netSource_t::server)
        (void)MSG_ReadShort(&msg);

    int32_t fragmentStart = 0;
    int32_t fragmentLength = 0;
    if (fragmented) {
        fragmentStart = MSG_ReadShort(&msg);
        fragmentLength = MSG_ReadShort(&msg);
        if (showPackets) {
            log.Notice("%s recv %4i : s=%i fragment=%i,%i", SideName(channel.source), msg.usedBytes, number,
                fragmentStart, fragmentLength);
        }
    } else if (showPackets) {
        log.Notice("%s recv %4i : s=%i", SideName(channel.source), msg.usedBytes, number);
    }

    if (number <= channel.incomingSequence) {
        if (showDrop()) {
            log.Notice("%s: Out-of-order packet %i at %i", NET_AdrToString(channel.remoteAddress), number,
                channel.incomingSequence);
        }
        return false;
    }

    channel.dropped = number - (channel.incomingSequence + 1);
    if (channel.dropped > 0 && showDrop()) {
        log.Notice("%s: Dropped %i packets at %i", NET_AdrToString(channel.remoteAddress), channel.dropped, number);
    }

    if (!fragmented) {
        channel.incomingSequence = number;
        return true;
    }

    if (number != channel.fragmentSequence) {
        channel.fragmentSequence = number;
        channel.fragmentLength = 0;
    }

    if (fragmentStart != channel.fragmentLength) {
        if (showDrop())
            log.Notice("%s: Dropped a message fragment", NET_AdrToString(channel.remoteAddress));
        return false;
    }

    if (fragmentLength < 0 || msg.readPos + fragmentLength > msg.usedBytes
        || channel.fragmentLength + fragmentLength > kMaxMsgLen) {
        if (showDrop())
            log.Notice("%s: illegal fragment length", NET_AdrToString(channel.remoteAddress));
        return false;
    }

    std::memcpy(channel.fragmentBuffer + channel.fragmentLength, msg.data + msg.readPos,
        static_cast<size_t>(fragmentLength));
    channel.fragmentLength += fragmentLength;

    if (fragmentLength == kFragmentSize)
        return false;

    if (channel.fragmentLength + 4 > msg.maxsize) {
        log.Notice("%s: fragmentLength %i > msg->maxsize", NET_AdrToString(channel.remoteAddress), channel.fragmentLength);
        return false;
    }

    for (int i = 0; i < 4; i++)
        msg.data[i] = static_cast<uint8_t>(sequence >> (8 * i));
    std::memcpy(msg.data + 4, channel.fragmentBuffer, static_cast<size_t>(channel.fragmentLength));
    msg.usedBytes = channel.fragmentLength + 4;
    channel.fragmentLength = 0;
    msg.readPos = 4;
    msg.bitPos = 32;
    channel.incomingSequence = number;
    return true;
}
