/*
 * Compares the cost of answering a getinfo packet through SV_ConnectionlessPacket with that of
 * building the same reply through SV_InfoResponse alone. Both benchmarks prepare the same server
 * state, run the same fixed number of iterations and restore the cvars and client slots
 * afterwards. The difference between the two timings is the price of parsing, limiting and
 * sending.
 */
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/network/Loopback.h"
#include "engine/network/Message.h"
#include "engine/server/connectionless/Connectionless.h"
#include "engine/server/records/ServerStatic.h"

// Every server-browser refresh sends each server a getinfo: the whole path through parsing,
// the flood limiter and the send should cost little more than building the reply text.
namespace {

constexpr int kQueries = 100000;

void SetUpServer()
{
    Cvar_Get("sv_maxclients", "20", 0);
    Cvar_Set("sv_maxclients", "20");
    Cvar_Get("sv_hostname", "", 0);
    Cvar_Get("mapname", "", 0);
    Cvar_Set("sv_hostname", "Bench Server");
    Cvar_Set("mapname", "arena");
    Cvar::SetValue("sv_running", "1");
    Cvar::SetValue("server.private", "0");
    // The slots are allocated after sv_maxclients is set to 20, and the loop then fills six of
    // them.
    SV_AllocateClients();
    for (int i = 0; i < 6; ++i) {
        svs.clients[static_cast<size_t>(i)].state = clientState_t::CS_ACTIVE;
        svs.clients[static_cast<size_t>(i)].netchan.remoteAddress.type = Net::AddressType::Loopback;
    }
}

void TearDownServer()
{
    SV_ClearServerStatic();
    Cvar::SetValue("sv_running", "0");
    Cvar::SetValue("server.private", "3");
    Net::ClearLoopback();
}

void BM_GetinfoThroughConnectionlessPacket(benchmark::State& state)
{
    SetUpServer();
    // The hex escape ends at the "g", which is no hex digit. Without the terminating null the
    // request is 15 bytes: four marker bytes and eleven of text.
    static constexpr char kRequest[] = "\xFF\xFF\xFF\xFFgetinfo xyz";
    std::vector<uint8_t> buffer(kMaxMsgLen);
    msg_t msg;
    netAddress_t from;
    from.type = Net::AddressType::Loopback; // replies go into the loopback queue, not a socket
    for (auto _ : state) {
        // Message and bytes are rebuilt in each pass, so no call depends on what the last one left
        // behind.
        MSG_Init(&msg, buffer.data(), kMaxMsgLen);
        std::memcpy(buffer.data(), kRequest, sizeof(kRequest) - 1);
        msg.usedBytes = sizeof(kRequest) - 1;
        SV_ConnectionlessPacket(from, msg);
    }
    TearDownServer();
}
BENCHMARK(BM_GetinfoThroughConnectionlessPacket)->Iterations(kQueries);

void BM_GetinfoReplyTextAlone(benchmark::State& state)
{
    SetUpServer();
    const Cmd::Args args("getinfo xyz");
    netAddress_t from;
    from.type = Net::AddressType::Loopback;
    for (auto _ : state)
        benchmark::DoNotOptimize(SV_InfoResponse(from, args));
    TearDownServer();
}
BENCHMARK(BM_GetinfoReplyTextAlone)->Iterations(kQueries);

} // namespace
