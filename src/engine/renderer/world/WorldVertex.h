#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

// The vertex of every world surface. The world vertex buffer copies these as they are, so the
// layout is fixed at 52 bytes.
struct worldVertex_t {
    vec3_t xyz;
    vec2_t st;
    vec2_t lightmap;
    vec3_t normal;
    std::int16_t qtangent[4]; // the tangent frame packed as a quaternion (see QTangent.h)
    std::uint8_t color[4];
};
static_assert(sizeof(worldVertex_t) == 52);

// Three vertex indices relative to the surface's own vertex array.
struct srfTriangle_t {
    int indexes[3];
};
