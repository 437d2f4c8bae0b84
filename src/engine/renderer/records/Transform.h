#pragma once

#include "engine/core/math/MathTypes.h"

// A bone's pose: rotation first, then translation, then a uniform scale. Aligned so that the
// skinning code can read it as two four-lane values.
struct alignas(16) transform_t {
    quat_t rot;
    vec3_t trans;
    float scale;
};
