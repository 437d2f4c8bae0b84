#pragma once

#include <cstdint>

#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"

// The key a view's draw surfaces are sorted by (drawSurf_t::sort). Sorting the keys puts the
// surfaces in shader sort order (opaque before blended, as the shader table's sort positions
// run), and keeps each shader's surfaces of one entity together so they share a batch:
//
//    63                           22 21              10 9                0
//   +-------------------------------+------------------+------------------+
//   |            free               |  shader sort     |     entity       |
//   |                               |  position (12)   |      (10)        |
//   +-------------------------------+------------------+------------------+
//
//   entity: the index of a scene entity in the frame, or kMaxRefEntities for the world.

inline constexpr int kSortEntityShift = 0;
inline constexpr int kSortEntityBits = 10;
inline constexpr int kSortShaderShift = kSortEntityShift + kSortEntityBits;
inline constexpr int kSortShaderBits = 12;

inline constexpr uint64_t kSortEntityMask = ((uint64_t { 1 } << kSortEntityBits) - 1) << kSortEntityShift;
inline constexpr uint64_t kSortShaderMask = ((uint64_t { 1 } << kSortShaderBits) - 1) << kSortShaderShift;

static_assert(kMaxRefEntities < (1 << kSortEntityBits), "the world's entity index fits the entity field");
static_assert(kMaxShaders <= (1 << kSortShaderBits), "every sort position fits the shader field");
static_assert((kSortEntityMask & kSortShaderMask) == 0, "the fields do not overlap");
static_assert(kSortShaderShift + kSortShaderBits <= 64, "the fields fit the key");

// A surface's key; both values must lie in the ranges above.
[[nodiscard]] constexpr uint64_t R_SortKey(int shaderSortPosition, int entityIndex)
{
    return (static_cast<uint64_t>(shaderSortPosition) << kSortShaderShift)
        | (static_cast<uint64_t>(entityIndex) << kSortEntityShift);
}
