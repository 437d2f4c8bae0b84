#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/network/NetFields.h"

// An entity record of the game module, as it lies in the memory the module shares with the
// server. The module reports the size of its records, which may be larger than this: the
// bytes the server does not name here belong to the module.

// Server flags (entityShared_t::svFlags).
inline constexpr int32_t SF_NEVER_SENT = 0x1;
inline constexpr int32_t SF_CLIENT_MASK = 0x2;
inline constexpr int32_t SF_VIS_PROXY = 0x4;
inline constexpr int32_t SF_ALWAYS_SENT = 0x20;
inline constexpr int32_t SF_PORTAL = 0x40;
inline constexpr int32_t SF_VIS_PROXY_MULTI = 0x400;
inline constexpr int32_t SF_ONLY_TARGET = 0x800;
// On a client's own entity: that client is not sent changes of the server info.
inline constexpr int32_t SF_NO_SERVERINFO = 0x1000;
inline constexpr int32_t SF_ALL_BUT_TARGET = 0x2000;
inline constexpr int32_t SF_ORIGIN_CLUSTER = 0x4000;
inline constexpr int32_t SF_SELF_PORTAL = 0x8000;
inline constexpr int32_t SF_SELF_PORTAL_ONLY = 0x10000;
inline constexpr int32_t SF_IN_RANGE = 0x40000;

inline constexpr int kMaxEntityClusters = 16;

// The server's part of an entity record, right after its entity state.
struct entityShared_t {
    bool inWorld;
    uint8_t moduleBytes0[7];
    int32_t svFlags;
    int32_t targetClient;
    uint32_t clientMaskHigh; // bit n: client n + 32
    uint32_t clientMaskLow; // bit n: client n
    float visibleRadius;
    uint8_t moduleBytes1[84];
    int32_t clusterCount;
    int32_t clusters[kMaxEntityClusters];
    int32_t clusterRangeEnd;
    int32_t originCluster;
    int32_t area; // -1: none
    int32_t area2;
};

struct sharedEntity {
    entityState_t s;
    entityShared_t r;
};

static_assert(offsetof(sharedEntity, r) + offsetof(entityShared_t, inWorld) == 248);
static_assert(offsetof(sharedEntity, r) + offsetof(entityShared_t, svFlags) == 256);
static_assert(offsetof(sharedEntity, r) + offsetof(entityShared_t, visibleRadius) == 272);
static_assert(offsetof(sharedEntity, r) + offsetof(entityShared_t, clusterCount) == 360);
static_assert(offsetof(sharedEntity, r) + offsetof(entityShared_t, area2) == 440);
static_assert(sizeof(sharedEntity) == 444);
