#pragma once

#include <cstdint>

#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"

// The key a view's draw surfaces are sorted by (drawSurf_t::sort). Compared as one unsigned
// number, it groups the surfaces by shader sort value (through the shader's sort position),
// then by shader, lightmap, entity and fog, so that each group is one batch; the order of
// addition comes last:
//
//    63            48 47        39 38        29 28           16 15             0
//   +----------------+------------+------------+---------------+----------------+
//   | shader sort    | lightmap   | entity     | fog           | order          |
//   | position (16)  | + 1 (9)    | + 1 (10)   | (13)          | (16)           |
//   +----------------+------------+------------+---------------+----------------+
//
//   lightmap: 0 for none; entity: 0 for the world, a scene entity's index + 1 otherwise;
//   order: the record's position in the frame's array, or 65536 minus it for shaders sorted
//   after the opaque ones, so that of those the later surfaces come first.

inline constexpr int kSortOrderShift = 0;
inline constexpr int kSortOrderBits = 16;
inline constexpr int kSortFogShift = kSortOrderShift + kSortOrderBits;
inline constexpr int kSortFogBits = 13;
inline constexpr int kSortEntityShift = kSortFogShift + kSortFogBits;
inline constexpr int kSortEntityBits = 10;
inline constexpr int kSortLightmapShift = kSortEntityShift + kSortEntityBits;
inline constexpr int kSortLightmapBits = 9;
inline constexpr int kSortShaderShift = kSortLightmapShift + kSortLightmapBits;
inline constexpr int kSortShaderBits = 16;

constexpr uint64_t SortFieldMask(int shift, int bits)
{
    return ((uint64_t { 1 } << bits) - 1) << shift;
}
inline constexpr uint64_t kSortOrderMask = SortFieldMask(kSortOrderShift, kSortOrderBits);
inline constexpr uint64_t kSortFogMask = SortFieldMask(kSortFogShift, kSortFogBits);
inline constexpr uint64_t kSortEntityMask = SortFieldMask(kSortEntityShift, kSortEntityBits);
inline constexpr uint64_t kSortLightmapMask = SortFieldMask(kSortLightmapShift, kSortLightmapBits);
inline constexpr uint64_t kSortShaderMask = SortFieldMask(kSortShaderShift, kSortShaderBits);

// The largest values the fields hold; the list stores larger fog and lightmap numbers as none.
inline constexpr int kSortMaxFog = (1 << kSortFogBits) - 1;
inline constexpr int kSortMaxLightmap = (1 << kSortLightmapBits) - 2;

static_assert(kMaxRefEntities + 1 <= (1 << kSortEntityBits), "every scene entity's number fits the entity field");
static_assert(kMaxShaders <= (1 << kSortShaderBits), "every sort position fits the shader field");
static_assert((kSortOrderMask | kSortFogMask | kSortEntityMask | kSortLightmapMask | kSortShaderMask) == ~uint64_t { 0 }
        && kSortOrderBits + kSortFogBits + kSortEntityBits + kSortLightmapBits + kSortShaderBits == 64,
    "the fields cover the key without overlapping");

// A surface's key from the fields' stored values; each must lie in its field's range.
[[nodiscard]] constexpr uint64_t R_SortKey(int shaderSortPosition, int lightmapField, int entityField, int fog, int order)
{
    return (static_cast<uint64_t>(shaderSortPosition) << kSortShaderShift)
        | (static_cast<uint64_t>(lightmapField) << kSortLightmapShift)
        | (static_cast<uint64_t>(entityField) << kSortEntityShift) | (static_cast<uint64_t>(fog) << kSortFogShift)
        | (static_cast<uint64_t>(order) << kSortOrderShift);
}

// The fog number of a key.
[[nodiscard]] constexpr int R_SortKeyFog(uint64_t key)
{
    return static_cast<int>((key & kSortFogMask) >> kSortFogShift);
}

// The lightmap number of a key: -1 for none.
[[nodiscard]] constexpr int R_SortKeyLightmap(uint64_t key)
{
    return static_cast<int>((key & kSortLightmapMask) >> kSortLightmapShift) - 1;
}
