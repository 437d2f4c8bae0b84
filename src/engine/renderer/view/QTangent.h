#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

// Packs a tangent frame into the quaternion that every vertex format carries: four int16
// components, each the quaternion's times 32767. The rotation's w is never stored as 0, and a
// reflected frame (binormal × normal against the tangent) is stored negated, so the sign of w
// carries the handedness. Degenerate inputs get a frame orthonormal around the normal.
void R_TangentFrameToQtangent(const vec3_t tangent, const vec3_t binormal, const vec3_t normal, std::int16_t qtangent[4]);
