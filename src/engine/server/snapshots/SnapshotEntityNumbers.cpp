#include "engine/server/snapshots/SnapshotEntityNumbers.h"

#include <algorithm>

#include "engine/core/errors/Errors.h"

void SV_AddEntityNumber(snapshotEntityNumbers_t& list, int32_t number)
{
    if (list.numSnapshotEntities >= kMaxSnapshotEntities)
        return;
    list.snapshotEntities[list.numSnapshotEntities++] = number;
}

int SV_QsortEntityNumbers(int32_t a, int32_t b)
{
    if (a == b)
        Sys::Drop("SV_QsortEntityNumbers: duplicated entity");
    return a < b ? -1 : 1;
}

void SV_SortEntityNumbers(snapshotEntityNumbers_t& list)
{
    int32_t* begin = list.snapshotEntities;
    int32_t* end = begin + list.numSnapshotEntities;
    std::sort(begin, end);
    // Sorted, any two equal numbers stand side by side: one comparison per neighbour finds
    // them, whatever pairs the sort itself chose to compare.
    for (int32_t* number = begin; number + 1 < end; ++number)
        (void)SV_QsortEntityNumbers(number[0], number[1]);
}
