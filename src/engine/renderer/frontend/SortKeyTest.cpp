#include "engine/renderer/frontend/SortKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Fields {
    int shader, lightmap, entity, fog, order;
};

// Sorting by key must give the order of (shader sort position, lightmap, entity, fog, order),
// with the largest values of each field: a field that spills into its neighbour or is cut
// short breaks it.
TEST(SortKey, OrdersByShaderThenEntityAcrossTheWholeRange)
{
    constexpr int kLastShader = kMaxShaders - 1;
    constexpr int kLastLightmap = kSortMaxLightmap + 1;
    const std::vector<Fields> ordered = {
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 65535},
        {0, 0, 0, 1, 0},
        {0, 0, 0, kSortMaxFog, 65535},
        {0, 0, 1, 0, 0},
        {0, 0, kMaxRefEntities, kSortMaxFog, 65535},
        {0, 1, 0, 0, 0},
        {0, kLastLightmap, kMaxRefEntities, kSortMaxFog, 65535},
        {1, 0, 0, 0, 0},
        {2047, 300, 512, 4000, 30000},
        {2048, 0, 0, 0, 0},
        {kLastShader, 0, 0, 0, 0},
        {kLastShader, kLastLightmap, kMaxRefEntities, kSortMaxFog, 65534},
        {kLastShader, kLastLightmap, kMaxRefEntities, kSortMaxFog, 65535},
    };
    std::vector<std::pair<uint64_t, size_t>> keys;
    for (size_t i = 0; i < ordered.size(); ++i) {
        const Fields& f = ordered[i];
        keys.emplace_back(R_SortKey(f.shader, f.lightmap, f.entity, f.fog, f.order), i);
    }
    std::reverse(keys.begin(), keys.end());
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        const uint64_t key = keys[i].first;
        const Fields& f = ordered[i];
        EXPECT_EQ(keys[i].second, i);
        EXPECT_EQ((key & kSortShaderMask) >> kSortShaderShift, uint64_t(f.shader));
        EXPECT_EQ(R_SortKeyLightmap(key), f.lightmap - 1);
        EXPECT_EQ((key & kSortEntityMask) >> kSortEntityShift, uint64_t(f.entity));
        EXPECT_EQ(R_SortKeyFog(key), f.fog);
        EXPECT_EQ((key & kSortOrderMask) >> kSortOrderShift, uint64_t(f.order));
    }
}

// The back end reads fog and lightmap at the bits the front end and the material system
// store them at.
TEST(SortKey, FieldsLieWhereTheBackEndReadsThem)
{
    EXPECT_EQ(kSortFogShift, 16);
    EXPECT_EQ(kSortEntityShift, 29);
    EXPECT_EQ(kSortLightmapShift, 39);
    EXPECT_EQ(kSortShaderShift, 48);
    EXPECT_EQ(R_SortKeyFog(uint64_t { 0x1fff } << 16), 8191);
    EXPECT_EQ(R_SortKeyLightmap(uint64_t { 0x1ff } << 39), 510);
    EXPECT_EQ(R_SortKeyLightmap(~uint64_t { 0 } ^ (uint64_t { 0x1ff } << 39)), -1);
}

} // namespace
