// A snapshot of 64 entities, each moved against the base, through the client's parser,
// against the same bytes read with the network library's message reader and delta decoder
// alone. The parser's share is the snapshot record, the merge against the base and the ring.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/testing/ServerMessageWriter.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/network/DeltaState.h"
#include "engine/network/Message.h"

namespace {

using ClientTest::ServerMessage;
using ClientTest::SnapshotToSend;

constexpr int32_t kEntities = 64;
constexpr int32_t kBaseSequence = 100;

struct Fixture {
    SnapshotToSend base;
    SnapshotToSend next;
    ServerMessage message;

    Fixture()
    {
        Cvar_Get("cl_shownet", "0", 0);
        Cvar_Get("cl_autorecord", "0", 0);
        MSG_InitNetcodeTable({{"origin[0]", 0, 0, 0}, {"origin[1]", 4, 0, 0}, {"commandTime", 112, 32, 0}}, 128);
        base.serverTime = 1000;
        base.areamaskBytes = 4;
        for (int32_t i = 0; i < kEntities; ++i) {
            entityState_t entity {};
            entity.number = 10 + i * 3;
            entity.eType = 1;
            entity.modelindex = i % 9;
            entity.origin[0] = static_cast<float>(i * 8);
            entity.pos.trBase[0] = entity.origin[0];
            base.entities.push_back(entity);
        }
        next = base;
        next.serverTime = 1025;
        next.delta = 1;
        next.playerState.slots[28] = 1020;
        for (entityState_t& entity : next.entities) {
            entity.origin[0] += 4.0f;
            entity.origin[1] += 2.0f;
            entity.pos.trBase[0] = entity.origin[0];
            entity.frame += 1;
        }
        MSG_WriteLong(&message.W(), 0);
        ClientTest::WriteSnapshot(message.W(), next, &base);
        SV_WriteOp(message.W(), svc_ops_e::svc_EOF);
    }

    // The client holds the base as message 100 of its ring.
    void PrepareClient() const
    {
        Client::Static().state = Client::ConnState::Active;
        Client::Game() = {};
        Client::ClientSnapshot& entry = Client::Game().snapshotRing[kBaseSequence % Client::kSnapshotRingSize];
        entry.valid = true;
        entry.messageNum = kBaseSequence;
        entry.entities = base.entities;
        Client::Game().snap = entry;
        Client::Connection().lastMessageSequence = kBaseSequence + 1;
    }
};

void ParseDeltaSnapshot(benchmark::State& state)
{
    static Fixture fixture;
    fixture.PrepareClient();
    for (auto _ : state) {
        CL_ParseServerMessage(fixture.message.Received());
        benchmark::DoNotOptimize(Client::Game().snap.entities.data());
    }
    if (Client::Game().snap.entities.size() != static_cast<size_t>(kEntities) || !Client::Game().snap.valid)
        state.SkipWithError("the snapshot did not parse");
}
BENCHMARK(ParseDeltaSnapshot);

// The same bytes read field by field: the header, the player state against nothing and
// each entity against its base, into records that already exist.
void ReadDeltaSnapshot(benchmark::State& state)
{
    static Fixture fixture;
    std::vector<entityState_t> out(kEntities);
    playerState_t playerState {};
    uint8_t areamask[Client::kAreamaskBytes];
    for (auto _ : state) {
        msg_t& msg = fixture.message.Received();
        // Past the channel's header the message is packed, as the parser reads it.
        msg.outOfBand = false;
        msg.bitPos = msg.readPos * 8;
        benchmark::DoNotOptimize(MSG_ReadLong(&msg)); // acknowledged command
        benchmark::DoNotOptimize(MSG_ReadByte(&msg)); // opcode
        benchmark::DoNotOptimize(MSG_ReadLong(&msg)); // server time
        benchmark::DoNotOptimize(MSG_ReadByte(&msg)); // delta
        benchmark::DoNotOptimize(MSG_ReadByte(&msg)); // flags
        const int32_t bytes = MSG_ReadByte(&msg);
        MSG_ReadData(&msg, areamask, bytes);
        MSG_ReadDeltaPlayerstate(&msg, &fixture.base.playerState, &playerState);
        benchmark::DoNotOptimize(MSG_ReadShort(&msg)); // entity count
        for (int32_t i = 0; i < kEntities; ++i) {
            const int32_t number = MSG_ReadBits(&msg, kGentityNumBits);
            MSG_ReadDeltaEntity(&msg, &fixture.base.entities[static_cast<size_t>(i)], &out[static_cast<size_t>(i)], number);
        }
        benchmark::DoNotOptimize(MSG_ReadBits(&msg, kGentityNumBits));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(ReadDeltaSnapshot);

} // namespace
