#pragma once

#include "engine/core/math/MathTypes.h"

// The dot and cross products, inline for the inner loops of the math helpers and the renderer.

[[nodiscard]] inline float DotProduct(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out may alias a or b.
inline void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out)
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
