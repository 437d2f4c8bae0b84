// Client packets through the server's parser against the same bytes read with the message
// reader alone. Each of 10 000 packets holds the acknowledgements, one reliable command and
// a move of 4 user commands, as a player sends every frame; the game module's side is left
// out (its calls go nowhere), so what is measured is the parsing and the bookkeeping.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"
#include "engine/server/game/ClientMessages.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/network/protocol/UserCommand.h"

namespace {

constexpr int kPackets = 10000;
constexpr int kCommandsPerMove = 4;
constexpr int kHeaderBytes = 6; // sequence and qport, read by the channel before the parser

// The widths of the fields after the time, in the order they travel.
constexpr int32_t kFieldWidths[] = {16, 16, 16, 8, 8, 8, 8, 8, 8, 8, 3};

// The order must match kFieldWidths, because writers walk both lists with one index. The signed
// moves pass through uint8_t so that they fit their 8 bits: -127 travels as 129.
std::vector<int32_t> Fields(const userCommand_t& command)
{
    return {command.angles[0], command.angles[1], command.angles[2], static_cast<uint8_t>(command.forwardmove),
        static_cast<uint8_t>(command.rightmove), static_cast<uint8_t>(command.upmove), command.buttons[0],
        command.buttons[1], command.userCmdValue, command.userCmdValue2, command.doubleTap};
}

// Writes a command as its difference from the one before: a set bit and the time step in 8 bits, a
// set bit to say that fields follow, then each field against its old value. The step must fit in 8
// bits; here it is 8.
void WriteCommand(msg_t& msg, const userCommand_t& from, const userCommand_t& to)
{
    MSG_WriteBits(&msg, 1, 1);
    MSG_WriteBits(&msg, to.serverTime - from.serverTime, 8);
    MSG_WriteBits(&msg, 1, 1);
    const std::vector<int32_t> before = Fields(from);
    const std::vector<int32_t> after = Fields(to);
    for (size_t i = 0; i < after.size(); i++)
        MSG_WriteDelta(&msg, before[i], after[i], kFieldWidths[i]);
}

std::vector<std::vector<uint8_t>> BuildPackets()
{
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> buffer(kMaxMsgLen);
    for (int p = 0; p < kPackets; p++) {
        msg_t msg;
        // All packets are built in the same buffer, so each one is copied out before the next pass
        // writes over it.
        MSG_Init(&msg, buffer.data(), kMaxMsgLen);
        // Taken from the level state at build time, so the level's id must be set before this
        // runs; with another id the parser would not treat the packets as current.
        MSG_WriteLong(&msg, levelState.serverId);
        MSG_WriteLong(&msg, p);
        MSG_WriteLong(&msg, 0);
        MSG_WriteByte(&msg, static_cast<int32_t>(clc_ops_e::clc_clientCommand));
        // Numbers start at 1 because the parser's last number is reset to 0, and a command
        // numbered 0 would be skipped as a repeat.
        MSG_WriteLong(&msg, p + 1);
        MSG_WriteString(&msg, Str::Format("say packet %d", p).c_str());
        MSG_WriteByte(&msg, static_cast<int32_t>(clc_ops_e::clc_move));
        MSG_WriteByte(&msg, kCommandsPerMove);
        userCommand_t previous {};
        for (int c = 0; c < kCommandsPerMove; c++) {
            userCommand_t command {};
            // Times rise by 8 through the whole set: packet 0 holds 1000, 1008, 1016 and 1024, and
            // packet 1 starts at 1032.
            command.serverTime = 1000 + (p * kCommandsPerMove + c) * 8;
            // The first angle changes with each command while the second and the buttons hold for
            // a packet, so the deltas mix changed and unchanged fields.
            command.angles[0] = (p * 37 + c) & 0xFFFF;
            command.angles[1] = (p * 11) & 0xFFFF;
            command.forwardmove = static_cast<int8_t>(c % 2 ? 127 : -127);
            command.buttons[0] = static_cast<uint8_t>(p & 3);
            // The first of a packet goes against zeros: its time in full.
            if (c == 0) {
                MSG_WriteBits(&msg, 0, 1);
                MSG_WriteBits(&msg, command.serverTime, 32);
                MSG_WriteBits(&msg, 1, 1);
                const std::vector<int32_t> after = Fields(command);
                for (size_t i = 0; i < after.size(); i++)
                    MSG_WriteDelta(&msg, 0, after[i], kFieldWidths[i]);
            } else {
                WriteCommand(msg, previous, command);
            }
            previous = command;
        }
        MSG_WriteByte(&msg, static_cast<int32_t>(clc_ops_e::clc_EOF));
        // Zeros fill the place of the channel header, which the parser starts behind and does not
        // read.
        std::vector<uint8_t> packet(kHeaderBytes, 0);
        packet.insert(packet.end(), buffer.begin(), buffer.begin() + msg.usedBytes);
        packets.push_back(std::move(packet));
    }
    return packets;
}

// The packet as the channel hands it over: read position behind the header.
void Open(msg_t& msg, std::vector<uint8_t>& packet)
{
    MSG_InitOOB(&msg, packet.data(), static_cast<int32_t>(packet.size()));
    msg.usedBytes = static_cast<int32_t>(packet.size());
    // The byte and bit positions must name the same place, here byte 6 and bit 48.
    msg.readPos = kHeaderBytes;
    msg.bitPos = kHeaderBytes * 8;
}

// Prepares a running level with one client slot and the packets for it. The steps depend on each
// other: the client count is set before the clients are allocated, and the server id before
// BuildPackets copies it. The destructor clears the server again, so each benchmark begins with a
// setup of its own.
struct Setup {
    Setup()
    {
        Cvar_Get("sv_maxclients", "20", 0);
        Cvar_Set("sv_maxclients", "1");
        Cvar_Get("sv_floodProtect", "0", 0);
        SV_AllocateClients();
        levelState.state = serverState_t::SS_GAME;
        levelState.serverId = 7;
        packets = BuildPackets();
    }
    ~Setup()
    {
        SV_ClearServer();
        SV_ClearServerStatic();
    }
    std::vector<std::vector<uint8_t>> packets;
};

// Times SV_ExecuteClientMessage over the whole packet set, one pass per iteration. The setup lies
// outside the timed loop.
void ParseClientPackets(benchmark::State& state)
{
    Setup setup;
    serverClient_t& client = svs.clients[0];
    // An active client runs its moves at once; a primed one would first have to enter the world.
    client.state = clientState_t::CS_ACTIVE;
    client.gamestateMessageNum = 0;
    std::strcpy(client.name, "bench");
    for (auto _ : state) {
        // Without these resets the second pass would find its command numbers already run and its
        // move times already reached, and would measure little but skipping.
        client.lastClientCommand = 0;
        client.lastUsercmd = {};
        client.nextReliableTime = 0;
        for (std::vector<uint8_t>& packet : setup.packets) {
            msg_t msg;
            Open(msg, packet);
            SV_ExecuteClientMessage(client, msg);
        }
        // Uses a result of the parsing so that the optimizer cannot discard the work.
        benchmark::DoNotOptimize(client.lastUsercmd.serverTime);
    }
    // Packets turned away early would make the parser look fast, so the run counts only if the
    // last command number is 10000.
    if (client.lastClientCommand != kPackets)
        state.SkipWithError("the parser did not run every command");
    // This flag multiplies the count by the iterations and divides by the time, so 10000 is given
    // per pass.
    state.counters["packets/s"] = benchmark::Counter(kPackets, benchmark::Counter::kIsIterationInvariantRate);
}

// The baseline: reads the same fields in the same order, but keeps no client state and runs
// nothing. A change to the layout in BuildPackets has to be repeated here, or the reads drift off
// the fields.
void ReadClientPackets(benchmark::State& state)
{
    Setup setup;
    int64_t sum = 0;
    for (auto _ : state) {
        for (std::vector<uint8_t>& packet : setup.packets) {
            msg_t msg;
            Open(msg, packet);
            // Open leaves the message in out-of-band mode; the parser makes this switch itself,
            // the baseline has to do it here.
            msg.outOfBand = false;
            sum += MSG_ReadLong(&msg) + MSG_ReadLong(&msg) + MSG_ReadLong(&msg);
            sum += MSG_ReadByte(&msg) + MSG_ReadLong(&msg);
            sum += MSG_ReadString(&msg)[0];
            sum += MSG_ReadByte(&msg);
            const int count = MSG_ReadByte(&msg);
            for (int c = 0; c < count; c++) {
                // A set bit announces an 8-bit time step, a clear one the full 32-bit time, which
                // the first command of each packet uses.
                sum += MSG_ReadBits(&msg, 1) ? MSG_ReadBits(&msg, 8) : MSG_ReadBits(&msg, 32);
                if (!MSG_ReadBits(&msg, 1))
                    continue;
                // Reading against 0 does not rebuild the real field values; the sum just has to
                // depend on every read.
                for (int32_t width : kFieldWidths)
                    sum += MSG_ReadDelta(&msg, 0, width);
            }
            sum += MSG_ReadByte(&msg);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["packets/s"] = benchmark::Counter(kPackets, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(ParseClientPackets)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadClientPackets)->Unit(benchmark::kMillisecond);

} // namespace
