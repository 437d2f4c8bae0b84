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

// The header of one packet, written byte by byte: it is out-of-band (whole little-endian
// integers), and building it through a message record cost more than sending the packet.
struct PacketHeader {
    uint8_t bytes[10];
    int32_t length = 0;

    void Put(uint32_t value, int count)
    {
        for (int i = 0; i < count; i++)
            bytes[length++] = static_cast<uint8_t>(value >> (8 * i));
    }
};

// The header every packet of this end starts with. Filled where the caller keeps it: handed
// back in registers, its byte stores stalled the wide load that followed.
void WriteHeader(const netChannel_t& channel, PacketHeader& header, uint32_t sequence)
{
    header.Put(sequence, 4);
    if (channel.source == netSource_t::client)
        header.Put(static_cast<uint32_t>(channel.qport), 2);
}

// Sends the header followed by the body, as one datagram, and returns the packet's length.
// The body goes straight from where it lies; a packet longer than kMaxPacketLength is never
// sent in part.
int32_t SendPacket(const netChannel_t& channel, const PacketHeader& header, const uint8_t* body, int32_t length)
{
    if (length < 0 || length > kMaxPacketLength - header.length)
        return header.length;
    NET_SendPacketParts(channel.source, header.length, header.bytes, length, body, channel.remoteAddress);
    return header.length + length;
}

// One field of a received packet's header: read in place when the packet holds it, else
// through the message reader, whose past-the-end result the checks below rely on.
int32_t ReadHeaderField(msg_t& msg, int count)
{
    if (msg.readPos < 0 || msg.usedBytes - msg.readPos < count)
        return count == 4 ? MSG_ReadLong(&msg) : MSG_ReadShort(&msg);
    uint32_t value = 0;
    for (int i = 0; i < count; i++)
        value |= static_cast<uint32_t>(msg.data[msg.readPos + i]) << (8 * i);
    msg.readPos += count;
    msg.bitPos += 8 * count;
    return count == 4 ? static_cast<int32_t>(value) : static_cast<int16_t>(value);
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

    PacketHeader header;
    WriteHeader(channel, header, static_cast<uint32_t>(channel.outgoingSequence));
    channel.outgoingSequence++;
    const int32_t sent = SendPacket(channel, header, data, length);

    if (Net::detail::ShowPackets().intValue != 0) {
        Log::DefaultLogger().Notice("%s send %4i : s=%i ack=%i", SideName(channel.source), sent,
            channel.outgoingSequence - 1, channel.incomingSequence);
    }
}

void Netchan_TransmitNextFragment(netChannel_t& channel)
{
    const int32_t fragmentLength = std::min(kFragmentSize, channel.unsentLength - channel.unsentStart);

    PacketHeader header;
    WriteHeader(channel, header, static_cast<uint32_t>(channel.outgoingSequence) | kFragmentBit);
    header.Put(static_cast<uint32_t>(channel.unsentStart), 2);
    header.Put(static_cast<uint32_t>(fragmentLength), 2);
    const int32_t sent = SendPacket(channel, header, channel.unsentBuffer + channel.unsentStart, fragmentLength);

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
    auto sequence = static_cast<uint32_t>(ReadHeaderField(msg, 4));
    const bool fragmented = (sequence & kFragmentBit) != 0;
    sequence &= ~kFragmentBit;
    const auto number = static_cast<int32_t>(sequence);

    // The server found the client by this qport before handing the packet over.
    if (channel.source == netSource_t::server)
        (void)ReadHeaderField(msg, 2);

    int32_t fragmentStart = 0;
    int32_t fragmentLength = 0;
    if (fragmented) {
        fragmentStart = ReadHeaderField(msg, 2);
        fragmentLength = ReadHeaderField(msg, 2);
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

    std::memcpy(channel.fragmentBuffer + 4 + channel.fragmentLength, msg.data + msg.readPos,
        static_cast<size_t>(fragmentLength));
    channel.fragmentLength += fragmentLength;

    if (fragmentLength == kFragmentSize)
        return false;

    if (channel.fragmentLength + 4 > msg.maxsize) {
        log.Notice("%s: fragmentLength %i > msg->maxsize", NET_AdrToString(channel.remoteAddress), channel.fragmentLength);
        return false;
    }

    for (int i = 0; i < 4; i++)
        channel.fragmentBuffer[i] = static_cast<uint8_t>(sequence >> (8 * i));
    msg.data = channel.fragmentBuffer;
    msg.maxsize = static_cast<int32_t>(sizeof(channel.fragmentBuffer));
    msg.usedBytes = channel.fragmentLength + 4;
    channel.fragmentLength = 0;
    msg.readPos = 4;
    msg.bitPos = 32;
    channel.incomingSequence = number;
    return true;
}
