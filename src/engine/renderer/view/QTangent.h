#pragma once

#include <cstdint>
#include <span>

#include "engine/core/math/MathTypes.h"

// Packs a tangent frame into the quaternion that every vertex format carries: four int16
// components, each the quaternion's times 32767. The rotation's w is never stored as 0, and a
// reflected frame (binormal × normal against the tangent) is stored negated, so the sign of w
// carries the handedness. Degenerate inputs get a frame orthonormal around the normal.
void R_TangentFrameToQtangent(const vec3_t tangent, const vec3_t binormal, const vec3_t normal, std::int16_t qtangent[4]);

// One frame as the mesh loaders gather them before packing.
struct TangentFrame {
    vec3_t tangent;
    vec3_t binormal;
    vec3_t normal;
};

// Packs frames[i] into qtangents[i], a group at a time: the form for loaders that pack a
// whole grid or mesh. Each result equals R_TangentFrameToQtangent's for the same frame.
void R_TangentFramesToQtangents(std::span<const TangentFrame> frames, std::int16_t (*qtangents)[4]);
