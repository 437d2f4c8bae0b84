#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/renderer/view/QTangent.h"

// The instruction-set paths of R_TangentFramesToQtangents, each giving the same bits.
namespace Renderer::detail {

inline constexpr size_t kSse2QtangentWidth = 4;
inline constexpr size_t kAvx2QtangentWidth = 8;

// Packs count frames, a multiple of the path's width.
void PackQtangentsSse2(const TangentFrame* in, size_t count, std::int16_t (*out)[4]);
// Only on a processor with AVX2.
void PackQtangentsAvx2(const TangentFrame* in, size_t count, std::int16_t (*out)[4]);

[[nodiscard]] bool HasQtangentAvx2Path();

} // namespace Renderer::detail
