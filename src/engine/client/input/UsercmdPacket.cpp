/*
 * Decides when the client sends a packet, then builds it: three acknowledgement numbers, reliable
 * commands, the newest usercmds and an end opcode. CL_ReadyToSendPacket picks the interval by
 * connection state and server address; CL_WriteUsercmdPacket fills a static buffer and hands it to
 * the channel. Both rely on cl.sentPackets, a ring indexed by outgoing sequence: a packet records
 * the last usercmd it knew of and its time, and later calls read those records to pace sending and
 * to find where the repeated usercmds begin.
 */
#include "engine/client/input/UsercmdPacket.h"

#include <array>
#include <cstring>
#include <string>

#include "engine/client/records/ClientRecords.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/network/Message.h"
#include "engine/network/NetAddress.h"
#include "engine/network/NetChannel.h"
#include "engine/network/protocol/ClientOpcodes.h"

namespace {

constexpr int32_t kMaxPacketUsercmds = 32;
constexpr int32_t kDownloadSendMsec = 50;
constexpr int32_t kIdleSendMsec = 1000;
constexpr int32_t kMinMaxPackets = 15;
constexpr int32_t kMaxMaxPackets = 125;
constexpr int32_t kMaxPacketDup = 5;
// A usercmd takes at most 1 + 32 + 1 + 3 * 17 + 7 * 9 + 4 bits; Huffman codes of a byte
// reach 11 bits, so a byte of input may cost up to 11 / 8 as much.
constexpr int32_t kUsercmdRoomBytes = 24;
// Room behind the reliable commands: the usercmd opcode and count, 32 usercmds, the end
// opcode and the writer's own margin.
constexpr int32_t kUsercmdsRoomBytes = 4 + kMaxPacketUsercmds * kUsercmdRoomBytes + 4 + 32;

void WriteOp(msg_t& msg, clc_ops_e op)
{
    MSG_WriteByte(&msg, static_cast<int32_t>(op));
}

// The fraction is cut before the comparison. An out of range value is replaced in the cvar itself,
// so lowText and highText must spell low and high: for 15 to 125, "10" returns 15 and leaves "15"
// behind.
int32_t ClampedCvar(const char* name, int32_t low, int32_t high, const char* lowText, const char* highText)
{
    const auto value = static_cast<int32_t>(Cvar_VariableValue(name));
    if (value < low) {
        Cvar_Set(name, lowText);
        return low;
    }
    if (value > high) {
        Cvar_Set(name, highText);
        return high;
    }
    return value;
}

void WriteByteDelta(msg_t& msg, int32_t from, int32_t to, int32_t bits)
{
    MSG_WriteDelta(&msg, from, to, bits);
}

void WriteDeltaUsercmd(msg_t& msg, const userCommand_t& from, const userCommand_t& to)
{
    const int32_t step = to.serverTime - from.serverTime;
    // Eight bits hold a step of 0 to 255 ms: 1000 to 1016 goes as 16. A step of 300, or one
    // backwards, sends the whole time.
    if (step >= 0 && step <= 255) {
        MSG_WriteBits(&msg, 1, 1);
        MSG_WriteBits(&msg, step, 8);
    } else {
        MSG_WriteBits(&msg, 0, 1);
        MSG_WriteBits(&msg, to.serverTime, 32);
    }
    if (std::memcmp(from.angles, to.angles, sizeof(to.angles)) == 0 && from.forwardmove == to.forwardmove
        && from.rightmove == to.rightmove && from.upmove == to.upmove && from.doubleTap == to.doubleTap
        && from.userCmdValue == to.userCmdValue && from.userCmdValue2 == to.userCmdValue2
        && std::memcmp(from.buttons, to.buttons, sizeof(to.buttons)) == 0) {
        MSG_WriteBits(&msg, 0, 1);
        return;
    }
    MSG_WriteBits(&msg, 1, 1);
    for (int i = 0; i < 3; ++i)
        WriteByteDelta(msg, from.angles[i] & 0xFFFF, to.angles[i] & 0xFFFF, 16);
    // The moves are signed: the cast turns -3 into 253, which fits the 8 bits written.
    WriteByteDelta(msg, static_cast<uint8_t>(from.forwardmove), static_cast<uint8_t>(to.forwardmove), 8);
    WriteByteDelta(msg, static_cast<uint8_t>(from.rightmove), static_cast<uint8_t>(to.rightmove), 8);
    WriteByteDelta(msg, static_cast<uint8_t>(from.upmove), static_cast<uint8_t>(to.upmove), 8);
    WriteByteDelta(msg, from.buttons[0], to.buttons[0], 8);
    WriteByteDelta(msg, from.buttons[1], to.buttons[1], 8);
    WriteByteDelta(msg, from.userCmdValue, to.userCmdValue, 8);
    WriteByteDelta(msg, from.userCmdValue2, to.userCmdValue2, 8);
    WriteByteDelta(msg, from.doubleTap & 7, to.doubleTap & 7, 3);
}

// The unacknowledged reliable commands, oldest first, as many as leave room for the
// usercmds; the rest go in later packets once these are acknowledged.
void WriteReliableCommands(msg_t& msg)
{
    const Client::ClientConnectionState& clc = Client::Connection();
    // Stops at the first command that does not fit, even if a later one is shorter, so the
    // sequences in a packet have no gap. Nothing is removed here; a command stays due until
    // lastAckedCommand reaches it.
    for (int32_t sequence = clc.lastAckedCommand + 1; sequence <= clc.lastQueuedCommand; ++sequence) {
        const std::string& text = clc.commandRing[sequence & (Client::kCommandRingSize - 1)];
        // Opcode, sequence, the text's worst-case Huffman length and its terminator.
        const auto need = static_cast<int32_t>(1 + 6 + (text.size() + 1) * 11 / 8 + 1);
        // A text of 1023 bytes gives a need of 1 + 6 + 1408 + 1 = 1416, and 808 bytes must remain
        // behind it.
        if (msg.maxsize - msg.usedBytes - need < kUsercmdsRoomBytes)
            return;
        WriteOp(msg, clc_ops_e::clc_clientCommand);
        MSG_WriteLong(&msg, sequence);
        MSG_WriteString(&msg, text.c_str());
    }
}

} // namespace

bool CL_ReadyToSendPacket()
{
    const Client::ClientStatic& cls = Client::Static();
    const Client::ClientConnectionState& clc = Client::Connection();
    const Client::ClientGame& cl = Client::Game();
    if (clc.demoPlaying)
        return false;
    // Checked before the connection state, so a download keeps its 50 ms pace in every state.
    if (!cls.downloadTempName.empty())
        return cls.clientTime - clc.lastSendTime >= kDownloadSendMsec;
    if (cls.state != Client::ConnState::Primed && cls.state != Client::ConnState::Active)
        return cls.clientTime - clc.lastSendTime >= kIdleSendMsec;
    if (clc.channel.remoteAddress.type == Net::AddressType::Loopback || NET_IsLANAddress(clc.channel.remoteAddress))
        return true;
    const int32_t maxPackets = ClampedCvar("cl_maxpackets", kMinMaxPackets, kMaxMaxPackets, "15", "125");
    const Client::SentPacket& last
        = cl.sentPackets[(clc.channel.outgoingSequence - 1) & (Client::kSentPacketRingSize - 1)];
    // Integer division: 30 packets a second wait 33 ms, 125 wait 8. The clamp also keeps the
    // divisor above zero.
    return cls.clientTime - last.clientTime >= 1000 / maxPackets;
}

void CL_WriteUsercmdPacket()
{
    Log::Logger& log = Log::DefaultLogger();
    Client::ClientConnectionState& clc = Client::Connection();
    Client::ClientGame& cl = Client::Game();
    const bool showSend = Cvar_VariableValue("cl_showSend") != 0.0f;

    static std::array<uint8_t, kMaxMsgLen> buffer;
    msg_t msg;
    MSG_Init(&msg, buffer.data(), kMaxMsgLen);
    MSG_WriteLong(&msg, cl.mapServerId);
    MSG_WriteLong(&msg, clc.lastMessageSequence);
    MSG_WriteLong(&msg, clc.lastServerCommand);
    WriteReliableCommands(msg);

    const int32_t packetDup = ClampedCvar("cl_packetdup", 0, kMaxPacketDup, "0", "5");
    const int32_t outgoing = clc.channel.outgoingSequence;
    // The usercmds after this packet's last one are due. With packetDup 1 and outgoing 10 it is
    // packet 8, so what packet 9 added goes again ahead of the new ones.
    const Client::SentPacket& reference
        = cl.sentPackets[(outgoing - 1 - packetDup) & (Client::kSentPacketRingSize - 1)];
    int32_t count = cl.commandNumber - reference.commandNumber;
    if (count > kMaxPacketUsercmds) {
        log.Notice("MAX_PACKET_USERCMDS");
        count = kMaxPacketUsercmds;
    }
    int32_t lastServerTime = 0;
    if (count > 0) {
        if (showSend)
            log.Notice("(%i)", count);
        // The snapshot must come from the very message acknowledged above: one from message 11
        // under acknowledgement 12 selects clc_moveNoDelta.
        const bool delta = Cvar_VariableValue("cl_nodelta") == 0.0f && cl.snap.valid && !clc.demoWaitsForFull
            && cl.snap.messageNum == clc.lastMessageSequence;
        WriteOp(msg, delta ? clc_ops_e::clc_move : clc_ops_e::clc_moveNoDelta);
        MSG_WriteByte(&msg, count);
        // The first usercmd is coded against zeros, not against an earlier packet, so this packet
        // can be decoded even if those before it were lost.
        userCommand_t previous {};
        for (int32_t number = cl.commandNumber - count + 1; number <= cl.commandNumber; ++number) {
            const userCommand_t& command = cl.commands[number & (Client::kUsercmdRingSize - 1)];
            WriteDeltaUsercmd(msg, previous, command);
            previous = command;
        }
        lastServerTime = previous.serverTime;
    }

    const int32_t clientTime = Client::Static().clientTime;
    // Stored even when no usercmd was due, and under the sequence read before the transmit; the
    // next packet looks for it at its own sequence minus one.
    cl.sentPackets[outgoing & (Client::kSentPacketRingSize - 1)] = { cl.commandNumber, lastServerTime, clientTime };
    clc.lastSendTime = clientTime;
    if (showSend)
        log.Notice("%i ", msg.usedBytes);
    WriteOp(msg, clc_ops_e::clc_EOF);
    Netchan_Transmit(clc.channel, msg.usedBytes, msg.data);
    // Drains the channel, so no fragment of this packet is left when the next one is built.
    while (clc.channel.unsentFragments) {
        if (showSend)
            log.Warn("unsent fragments (not supposed to happen!)");
        Netchan_TransmitNextFragment(clc.channel);
    }
}
