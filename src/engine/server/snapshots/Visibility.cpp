/*
 * Chooses the entities that go into one client's snapshot, as seen from a view point. The point
 * gives a leaf, and from it an area and a row of visible clusters; entities in the world are then
 * sorted out by flags, area links and clusters. Portals lead to further passes from other points,
 * all adding to the same frame and list. The snapshot counter in levelState marks what has been
 * added, which keeps an entity from being listed twice. Entity data lies in memory shared with the
 * game module, so numbers and indexes from it are checked against their limits before use.
 */
#include "engine/server/snapshots/Visibility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/collision/Areas.h"
#include "engine/collision/CollisionModel.h"
#include "engine/collision/LeafQueries.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/log/Log.h"
#include "engine/server/records/ClientSnapshot.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/LevelState.h"
#include "engine/network/protocol/PlayerStateLayout.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/snapshots/SnapshotEntityNumbers.h"
#include "engine/server/records/detail/SharedMemoryRead.h"

namespace {

// When on, entities that pass the flag and viewer tests are added without the area and cluster
// tests. Portals and proxies are then added as they are and not followed.
Cvar::Cvar<bool> sv_novis("sv_novis", "skip PVS check when transmitting entities", 0, false);

// The player state's client number lies at byte 84, where every module's player state keeps it.
constexpr int kPlayerStateClientNumSlot = kPsClientNum / 4;

// Only the outermost view point looks through the client's self-portal: a view point that a
// portal gives sees nothing more through it, and so the recursion cannot feed itself.
enum class SelfPortal { Follow, Skip };

// Wraps the array in a struct, since a function cannot return a bare array by value.
struct SharedPoint {
    vec3_t point;
};

SharedPoint ReadPoint(const vec3_t& field)
{
    return {{ReadShared(field[0]), ReadShared(field[1]), ReadShared(field[2])}};
}

// Left squared so that a comparison with a squared range needs no root.
float DistanceSquared(const vec3_t a, const vec3_t b)
{
    const float x = a[0] - b[0];
    const float y = a[1] - b[1];
    const float z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// The module writes inWorld as a byte; any value but 0 is taken as true, which reading it as
// a bool would not promise.
bool IsInWorld(const sharedEntity& entity)
{
    return ReadShared(*reinterpret_cast<const uint8_t*>(&entity.r.inWorld)) != 0;
}

// One bit per cluster, low bit first: cluster 13 is bit 5 of byte 1. There is no range check here,
// so the caller must make sure that the cluster exists.
bool IsClusterVisible(const uint8_t* row, int32_t cluster)
{
    return (row[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

// A cluster number that the module gave: one outside the map is seen by nobody.
bool IsModuleClusterVisible(const uint8_t* row, int32_t cluster)
{
    return cluster >= 0 && cluster < cm.numClusters && IsClusterVisible(row, cluster);
}

// A negative clusterCount means visible from everywhere and 0 from nowhere. Otherwise the listed
// clusters are tried first, then the range that continues from the last of them.
bool TouchesVisibleCluster(const sharedEntity& entity, const uint8_t* row)
{
    const int32_t count = ReadShared(entity.r.clusterCount);
    if (count < 0)
        return true;
    if (count == 0)
        return false;
    // The count comes from the module and may exceed the array, so it is cut before it is used as
    // a loop limit.
    const int32_t listed = std::min(count, kMaxEntityClusters);
    int32_t last = 0;
    for (int32_t i = 0; i < listed; i++) {
        last = ReadShared(entity.r.clusters[i]);
        if (IsModuleClusterVisible(row, last))
            return true;
    }
    const int32_t rangeEnd = ReadShared(entity.r.clusterRangeEnd);
    if (rangeEnd == 0)
        return false;
    // The range runs over the map's clusters only, however far the module says it goes.
    const int32_t end = std::min(rangeEnd, cm.numClusters - 1);
    // With 40 as the last listed cluster and a range end of 45, clusters 40 to 45 are tried. A
    // negative last cluster is lifted to 0, because the row is indexed without a further check.
    for (int32_t cluster = std::max(last, 0); cluster <= end; cluster++) {
        if (IsClusterVisible(row, cluster))
            return true;
    }
    return false;
}

// Both target flags together let nobody through. The mask has 64 bits in two words: viewer 40 is
// bit 8 of the high word, and a viewer outside 0 to 63 has no bit and is refused.
bool IsSentToViewer(const sharedEntity& entity, int32_t flags, int32_t viewer)
{
    if (flags & (SF_ONLY_TARGET | SF_ALL_BUT_TARGET)) {
        const int32_t target = ReadShared(entity.r.targetClient);
        if ((flags & SF_ONLY_TARGET) && target != viewer)
            return false;
        if ((flags & SF_ALL_BUT_TARGET) && target == viewer)
            return false;
    }
    if (flags & SF_CLIENT_MASK) {
        if (viewer < 0 || viewer >= 64)
            return false;
        const uint32_t mask = viewer < 32 ? ReadShared(entity.r.clientMaskLow) : ReadShared(entity.r.clientMaskHigh);
        if ((mask & (uint32_t { 1 } << (viewer & 31))) == 0)
            return false;
    }
    return true;
}

bool IsInVisibleRadius(const sharedEntity& entity, const vec3_t playerOrigin)
{
    const float radius = ReadShared(entity.r.visibleRadius);
    // Written as a negation so that NaN is refused along with negative radii.
    if (!(radius >= 0.0f))
        return false;
    const SharedPoint origin = ReadPoint(entity.s.origin);
    return std::sqrt(DistanceSquared(origin.point, playerOrigin)) <= radius;
}

// Comparing with the current counter means that marks never need clearing: raising the counter
// makes all old marks stale at once.
bool IsMarked(int32_t number)
{
    return levelState.svEntities[number].snapshotCounter == levelState.snapshotCounter;
}

// Does not look for an existing mark; callers test IsMarked first, or the number would be listed
// twice.
void Add(int32_t number, snapshotEntityNumbers_t& list)
{
    levelState.svEntities[number].snapshotCounter = levelState.snapshotCounter;
    SV_AddEntityNumber(list, number);
}

void AddProxied(const sharedEntity& proxy, snapshotEntityNumbers_t& list)
{
    const int32_t other = ReadShared(proxy.s.otherEntityNum);
    // The range tests must stay in front, since both IsMarked and SV_GentityNum use the number as
    // an index.
    if (other < 0 || other >= levelState.numEntities || IsMarked(other) || !IsInWorld(*SV_GentityNum(other)))
        return;
    Add(other, list);
}

// The reverse of AddProxied: here the other entities name the proxy in otherEntityNum, so finding
// them takes a pass over all entities.
void AddEveryProxied(int32_t proxy, snapshotEntityNumbers_t& list)
{
    const int32_t count = levelState.numEntities;
    for (int32_t number = 0; number < count; number++) {
        if (number == proxy || IsMarked(number))
            continue;
        sharedEntity& entity = *SV_GentityNum(number);
        if (!IsInWorld(entity) || (ReadShared(entity.r.svFlags) & SF_NEVER_SENT)
            || ReadShared(entity.s.otherEntityNum) != proxy)
            continue;
        if (ReadShared(entity.s.number) != number) {
            Log::DefaultLogger().Debug("FIXING vis dummy multiple ment->S.NUMBER!!!");
            entity.s.number = number;
        }
        Add(number, list);
    }
}

// Nested passes end because a portal is marked before it is followed and marked entities are
// skipped, so two portals facing each other are each followed once.
void AddEntitiesVisibleFromPoint(const vec3_t origin, clientSnapshot_t& frame, snapshotEntityNumbers_t& list, SelfPortal selfPortal)
{
    if (levelState.state == serverState_t::SS_DEAD)
        return;

    const int leaf = CM_PointLeafnum(origin);
    const int leafArea = CM_LeafArea(leaf);
    const int leafCluster = CM_LeafCluster(leaf);

    uint8_t areaBits[sizeof frame.areabits] {};
    frame.areabytes = CM_AreaBits(areaBits, leafArea);
    // Bits are joined and not replaced, so areas seen through a portal add to those of the outer
    // view.
    for (int i = 0; i < frame.areabytes; i++)
        frame.areabits[i] |= areaBits[i];

    const uint8_t* row = CM_ClusterVisibility(leafCluster);

    const int32_t viewer = frame.ps.slots[kPlayerStateClientNumSlot];
    const sharedEntity& player = *SV_GentityNum(viewer);
    // Runs before the loop below, so whatever the self-portal view adds is already marked and
    // skipped there.
    if (selfPortal == SelfPortal::Follow && (ReadShared(player.r.svFlags) & SF_SELF_PORTAL)) {
        const SharedPoint selfView = ReadPoint(player.s.origin2);
        AddEntitiesVisibleFromPoint(selfView.point, frame, list, SelfPortal::Skip);
    }
    const SharedPoint playerOrigin = ReadPoint(player.s.origin);
    const bool novis = sv_novis.Get();

    const int32_t count = levelState.numEntities;
    for (int32_t number = 0; number < count; number++) {
        sharedEntity& entity = *SV_GentityNum(number);
        if (!IsInWorld(entity))
            continue;
        if (ReadShared(entity.s.number) != number) {
            Log::DefaultLogger().Debug("FIXING ENT->S.NUMBER!!!");
            entity.s.number = number;
        }

        const int32_t flags = ReadShared(entity.r.svFlags);
        if ((flags & SF_NEVER_SENT) || !IsSentToViewer(entity, flags, viewer) || IsMarked(number))
            continue;

        // An entity outside its visible radius is not refused here; it falls through to the
        // ordinary tests.
        if (novis || (flags & SF_ALWAYS_SENT) || ((flags & SF_IN_RANGE) && IsInVisibleRadius(entity, playerOrigin.point))) {
            Add(number, list);
            continue;
        }
        // One cluster decides alone, without area links, and the entity is finished either way.
        if (flags & SF_ORIGIN_CLUSTER) {
            if (IsModuleClusterVisible(row, ReadShared(entity.r.originCluster)))
                Add(number, list);
            continue;
        }

        // An entity can touch two areas, for example on both sides of a door; a link to either one
        // is enough.
        if (!CM_AreasConnected(leafArea, ReadShared(entity.r.area))
            && !CM_AreasConnected(leafArea, ReadShared(entity.r.area2)))
            continue;
        if (!TouchesVisibleCluster(entity, row))
            continue;

        // A proxy is never added itself on this path; it only lends its visibility to the entities
        // it stands for.
        if (flags & SF_VIS_PROXY) {
            AddProxied(entity, list);
            continue;
        }
        if (flags & SF_VIS_PROXY_MULTI) {
            AddEveryProxied(number, list);
            continue;
        }
        Add(number, list);
        if (!(flags & SF_PORTAL))
            continue;
        const int32_t range = ReadShared(entity.s.generic1);
        const SharedPoint portalOrigin = ReadPoint(entity.s.origin);
        // Range 0 means no limit. Distance is measured from this pass's view point, not from the
        // player. The square is taken in double because a range of 50000 gives 2500000000, more
        // than an int holds. The portal entity stays in the list even when it is too far away to
        // look through.
        if (range != 0 && static_cast<double>(DistanceSquared(portalOrigin.point, origin)) > static_cast<double>(range) * range)
            continue;
        const SharedPoint portalView = ReadPoint(entity.s.origin2);
        AddEntitiesVisibleFromPoint(portalView.point, frame, list, SelfPortal::Skip);
    }
}

} // namespace

// Before the call, frame.ps must hold the player state, since the viewer's number is read from it,
// frame.areabits must be zero, since bits are only added, and the snapshot counter must be new for
// this snapshot.
void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientSnapshot_t& frame, snapshotEntityNumbers_t& list)
{
    AddEntitiesVisibleFromPoint(origin, frame, list, SelfPortal::Follow);
}
