// One client's visible set on the largest map of the game data: 1024 entities scattered over
// the map's clusters in the viewer's area (the map has one), a few of them always sent; per
// call, the visibility pass and the sort of the numbers it gathered.
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "engine/collision/CollisionModel.h"
#include "engine/collision/LeafQueries.h"
#include "engine/collision/LoadMap.h"
#include "engine/collision/testing/GameData.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/server/records/ClientSnapshot.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/snapshots/SnapshotEntityNumbers.h"
#include "engine/server/snapshots/Visibility.h"
#include "engine/server/testing/MapLevel.h"
#include "engine/vmhost/SharedMemory.h"

namespace {

constexpr int kEntities = 1024;
constexpr int kEntitySize = 500;

void BuildVisibleSet(benchmark::State& state, const char* pak, const char* map)
{
    ServerTest::LoadMapLevel(pak, map);
    Cvar_Get("sv_maxclients", "20", 0);
    IPC::SharedMemory region = IPC::SharedMemory::CreateMapped(uint64_t { kEntitySize } * 8192);
    SV_LocateGameData(region, kEntities, kEntitySize, 0);
    levelState.state = serverState_t::SS_GAME;

    std::mt19937 random(20261227);
    vec3_t eye;
    ServerTest::FindViewPoint(random, eye);
    const int eyeArea = CM_LeafArea(CM_PointLeafnum(eye));
    std::uniform_int_distribution<int> anyCluster(0, cm.numClusters - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    // Entity 0 is the viewer's own, not in the world.
    for (int number = 1; number < kEntities; number++) {
        sharedEntity& entity = *SV_GentityNum(number);
        entity.s.number = number;
        entity.r.inWorld = true;
        entity.r.area = eyeArea;
        entity.r.area2 = -1;
        entity.r.clusterCount = 1 + percent(random) % 4;
        for (int i = 0; i < entity.r.clusterCount; i++)
            entity.r.clusters[i] = anyCluster(random);
        entity.r.svFlags = percent(random) < 5 ? SF_ALWAYS_SENT : 0;
    }

    static snapshotEntityNumbers_t list;
    for (auto _ : state) {
        levelState.snapshotCounter++;
        clientSnapshot_t frame {};
        list.numSnapshotEntities = 0;
        SV_AddEntitiesVisibleFromPoint(eye, frame, list);
        SV_SortEntityNumbers(list);
        benchmark::DoNotOptimize(list.numSnapshotEntities);
    }
    state.counters["sent"] = list.numSnapshotEntities;
    state.counters["clusters"] = cm.numClusters;
    SV_ClearServer();
    ServerTest::ClearMapLevel();
}

BENCHMARK_CAPTURE(BuildVisibleSet, 085/ctf_compromise, CollisionTest::kPak085, "ctf_compromise")->Unit(benchmark::kMicrosecond);

} // namespace
