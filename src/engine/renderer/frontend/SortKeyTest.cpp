#include "engine/renderer/frontend/SortKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Sorting by key must give the order of (shader sort position, entity), with the largest
// values of each field: a field that spills into its neighbour or is cut short breaks it.
TEST(SortKey, OrdersByShaderThenEntityAcrossTheWholeRange)
{
    constexpr int kLastShader = kMaxShaders - 1;
    const std::vector<std::pair<int, int>> ordered = {
        { 0, 0 },
        { 0, 1 },
        { 0, kMaxRefEntities },
        { 1, 0 },
        { 1, kMaxRefEntities },
        { 2047, 512 },
        { 2048, 0 },
        { kLastShader, 0 },
        { kLastShader, kMaxRefEntities - 1 },
        { kLastShader, kMaxRefEntities },
    };
    std::vector<std::pair<uint64_t, size_t>> keys;
    for (size_t i = 0; i < ordered.size(); ++i)
        keys.emplace_back(R_SortKey(ordered[i].first, ordered[i].second), i);
    std::reverse(keys.begin(), keys.end());
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].second, i);
        EXPECT_EQ((keys[i].first & kSortShaderMask) >> kSortShaderShift, uint64_t(ordered[i].first));
        EXPECT_EQ((keys[i].first & kSortEntityMask) >> kSortEntityShift, uint64_t(ordered[i].second));
    }
}

} // namespace
