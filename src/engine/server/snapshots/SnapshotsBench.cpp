// One server frame's snapshots on the largest map of the game data: 64 players over the
// loopback, all at one view point, and 1024 entities moving by fractional steps in the
// viewer's cluster, each shown to a quarter of the players so that every player sees 256.
// Each player confirms every message, as a player on a good line does, so each frame is a
// delta against the one before. Per iteration: the game's moves, then every player's
// snapshot built, delta-coded and handed to its channel, all its fragments sent.
#include <cstdint>
#include <cstring>
#include <random>

#include <benchmark/benchmark.h>

#include "engine/collision/LeafQueries.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/network/Loopback.h"
#include "engine/network/NetChannel.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/LevelState.h"
#include "engine/network/protocol/PlayerStateLayout.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/snapshots/Snapshots.h"
#include "engine/server/clients/Userinfo.h"
#include "engine/server/testing/MapLevel.h"
#include "engine/server/testing/TestPlayerTable.h"
#include "engine/vmhost/SharedMemory.h"

namespace {

constexpr int kPlayers = 64;
constexpr int kEntities = 1024;
constexpr int kSeenEvery = 4; // a player sees one entity in four
constexpr int kFrameMsec = 25;

void MoveEntities(int frame)
{
    for (int i = 0; i < kEntities; i++) {
        entityState_t& state = SV_GentityNum(kPlayers + i)->s;
        state.pos.trBase[0] += 0.37f;
        state.pos.trBase[1] = static_cast<float>((frame + i) % 64) * 1.5f;
        state.origin[0] = state.pos.trBase[0];
        state.time = frame * kFrameMsec;
        if ((frame + i) % 16 == 0)
            state.angles[1] = static_cast<float>(frame % 360);
    }
}

void SnapshotFrame(benchmark::State& state, const char* pak, const char* map)
{
    Cvar_Get("sv_maxclients", "20", 0);
    Cvar_Set("sv_maxclients", std::to_string(kPlayers).c_str());
    Cvar_Get("sv_fps", "40", 0);
    Cvar_Get("sv_lanForceRate", "1", 0);
    Cvar_Get("sv_padPackets", "0", 0);
    Cvar_Get("sv_maxRate", "0", 0);
    SV_AllocateClients();
    ServerTest::LoadMapLevel(pak, map);
    MSG_InitNetcodeTable(ServerTest::TestPlayerTable(), ServerTest::kTestPlayerStateSize);
    IPC::SharedMemory region = IPC::SharedMemory::CreateMapped(
        uint64_t { sizeof(sharedEntity) } * 8192 + uint64_t { ServerTest::kTestPlayerStateSize } * kPlayers);
    SV_LocateGameData(region, kPlayers + kEntities, sizeof(sharedEntity), ServerTest::kTestPlayerStateSize);
    SV_SetGamePlayerStateSize(ServerTest::kTestPlayerStateSize);
    levelState.state = serverState_t::SS_GAME;

    std::mt19937 random(20261227);
    vec3_t eye;
    ServerTest::FindViewPoint(random, eye);
    const int eyeLeaf = CM_PointLeafnum(eye);

    netAddress_t loopback;
    loopback.type = Net::AddressType::Loopback;
    for (int clientNum = 0; clientNum < kPlayers; clientNum++) {
        serverClient_t& client = svs.clients[static_cast<size_t>(clientNum)];
        Netchan_Setup(netSource_t::server, client.netchan, loopback, clientNum);
        SV_SetUserinfo(clientNum, Str::Format("\\name\\player%d\\rate\\25000", clientNum).c_str());
        client.state = clientState_t::CS_ACTIVE;
        sharedEntity& own = *SV_GentityNum(clientNum);
        own.s.number = clientNum;
        client.gentity = &own;
        client.deltaMessage = -1;
        playerState_t& ps = *SV_GameClientNum(clientNum);
        std::memcpy(reinterpret_cast<uint8_t*>(&ps) + kPsOrigin, eye, sizeof(eye));
        ps.slots[kPsClientNum / 4] = clientNum;
    }
    for (int i = 0; i < kEntities; i++) {
        const int number = kPlayers + i;
        sharedEntity& entity = *SV_GentityNum(number);
        entity.s.number = number;
        entity.s.eType = 1 + i % 5;
        entity.s.modelindex = 1 + i % 200;
        entity.r.inWorld = true;
        entity.r.svFlags = SF_CLIENT_MASK;
        for (int clientNum = i % kSeenEvery; clientNum < kPlayers; clientNum += kSeenEvery) {
            if (clientNum < 32)
                entity.r.clientMaskLow |= 1u << clientNum;
            else
                entity.r.clientMaskHigh |= 1u << (clientNum - 32);
        }
        entity.r.area = CM_LeafArea(eyeLeaf);
        entity.r.area2 = -1;
        entity.r.clusterCount = 1;
        entity.r.clusters[0] = CM_LeafCluster(eyeLeaf);
    }

    int frame = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        frame++;
        svs.time += kFrameMsec;
        levelState.time += kFrameMsec;
        MoveEntities(frame);
        for (serverClient_t& client : svs.clients) {
            SV_SendClientSnapshot(client);
            // The rest of a long message goes within the same frame here; the server frame
            // spreads it over the client's rate.
            while (client.netchan.unsentFragments)
                Netchan_TransmitNextFragment(client.netchan);
            bytes += client.frames[(client.netchan.outgoingSequence - 1) % kPacketBackup].messageSize;
            client.deltaMessage = client.netchan.outgoingSequence - 1;
        }
    }
    const serverClient_t& last = svs.clients.back();
    state.counters["seen"] = last.frames[(last.netchan.outgoingSequence - 1) % kPacketBackup].num_entities;
    state.counters["bytes/player"] = benchmark::Counter(static_cast<double>(bytes) / kPlayers, benchmark::Counter::kAvgIterations);

    SV_ClearServer();
    SV_ClearServerStatic();
    Net::ClearLoopback();
    ServerTest::ClearMapLevel();
}

BENCHMARK_CAPTURE(SnapshotFrame, 085/ctf_compromise, CollisionTest::kPak085, "ctf_compromise")->Unit(benchmark::kMillisecond);

} // namespace
