// A client packet of 4 unacknowledged reliable commands and 32 usercmds, written and sent
// to the loopback by the packet writer, against the message writer writing the same fields
// into a buffer alone (no channel, no send).
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/UsercmdPacket.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/network/Loopback.h"
#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"
#include "engine/server/game/ClientMessages.h"

namespace {

constexpr int32_t kUsercmds = 32;
constexpr const char* kCommands[] = {"say hello there", "userinfo \"\\name\\Ann\\rate\\25000\"", "team red", "vote yes"};

void PrepareClient()
{
    for (const char* name : {"cl_showSend", "cl_nodelta", "cl_packetdup"})
        Cvar_Get(name, "0", 0);
    Client::Static().state = Client::ConnState::Active;
    Client::Connection() = {};
    Client::Game() = {};
    CL_ClearReliableCommands();
    Client::ClientConnectionState& clc = Client::Connection();
    netAddress_t loopback {};
    loopback.type = Net::AddressType::Loopback;
    Netchan_Setup(netSource_t::client, clc.channel, loopback, 1234);
    for (const char* command : kCommands)
        CL_QueueReliableCommand(command);
    Client::ClientGame& cl = Client::Game();
    cl.commandNumber = 1000;
    for (int32_t n = cl.commandNumber - Client::kUsercmdRingSize + 1; n <= cl.commandNumber; ++n)
        cl.commands[static_cast<size_t>(n) % Client::kUsercmdRingSize].serverTime = 50000 + n * 8;
}

void WritePacket(benchmark::State& state)
{
    PrepareClient();
    Client::ClientGame& cl = Client::Game();
    for (auto _ : state) {
        // Every packet carries the last 32 usercmds: the one they follow is 32 back.
        cl.sentPackets[(Client::Connection().channel.outgoingSequence - 1) & (Client::kSentPacketRingSize - 1)]
            .commandNumber = cl.commandNumber - kUsercmds;
        // Nobody reads the loopback: its ring keeps the last 16 packets.
        CL_WriteUsercmdPacket();
    }
}
BENCHMARK(WritePacket);

void WriteFieldsAlone(benchmark::State& state)
{
    PrepareClient();
    static std::array<uint8_t, kMaxMsgLen> buffer;
    for (auto _ : state) {
        msg_t msg;
        MSG_Init(&msg, buffer.data(), kMaxMsgLen);
        MSG_WriteLong(&msg, 0);
        MSG_WriteLong(&msg, 0);
        MSG_WriteLong(&msg, 0);
        int32_t sequence = 1;
        for (const char* command : kCommands) {
            MSG_WriteByte(&msg, static_cast<int32_t>(clc_ops_e::clc_clientCommand));
            MSG_WriteLong(&msg, sequence++);
            MSG_WriteString(&msg, command);
        }
        MSG_WriteByte(&msg, static_cast<int32_t>(clc_ops_e::clc_moveNoDelta));
        MSG_WriteByte(&msg, kUsercmds);
        // The first usercmd's time in full, then each 8 ms on and otherwise the same.
        MSG_WriteBits(&msg, 0, 1);
        MSG_WriteBits(&msg, 50000, 32);
        MSG_WriteBits(&msg, 0, 1);
        for (int32_t i = 1; i < kUsercmds; ++i) {
            MSG_WriteBits(&msg, 1, 1);
            MSG_WriteBits(&msg, 8, 8);
            MSG_WriteBits(&msg, 0, 1);
        }
        MSG_WriteByte(&msg, static_cast<int32_t>(clc_ops_e::clc_EOF));
        benchmark::DoNotOptimize(msg.usedBytes);
    }
}
BENCHMARK(WriteFieldsAlone);

} // namespace
