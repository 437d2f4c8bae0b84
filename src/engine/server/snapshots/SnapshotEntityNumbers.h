#pragma once

#include <cstdint>

#include "engine/server/records/ServerLimits.h"

// The numbers of the entities one snapshot sends: gathered by the visibility pass, then
// sorted before their states are copied into the snapshot-entity pool.

// A frame sends at most as many entities as a client's share of the pool holds.
inline constexpr int kMaxSnapshotEntities = kPoolEntitiesPerClient;

struct snapshotEntityNumbers_t {
    int32_t numSnapshotEntities = 0;
    int32_t snapshotEntities[kMaxSnapshotEntities];
};

// Appends the number; on a full list the entity is left out without a word, as the
// snapshot has no room to send it.
void SV_AddEntityNumber(snapshotEntityNumbers_t& list, int32_t number);

// The order of the sort: -1 when a < b, 1 when a > b. Equal numbers mean one entity was
// gathered twice: drops "SV_QsortEntityNumbers: duplicated entity".
[[nodiscard]] int SV_QsortEntityNumbers(int32_t a, int32_t b);

// Sorts the list ascending; drops as above when a number appears twice.
void SV_SortEntityNumbers(snapshotEntityNumbers_t& list);
