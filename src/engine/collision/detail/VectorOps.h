#pragma once

#include "engine/core/math/MathTypes.h"

// The few vector steps the facet builder repeats, in the float arithmetic the facets are
// stored in.
namespace Collision::detail {

inline float Dot(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void Cross(const vec3_t a, const vec3_t b, vec3_t out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// out = a + scale · b
inline void MultiplyAdd(const vec3_t a, float scale, const vec3_t b, vec3_t out)
{
    for (int axis = 0; axis < 3; axis++)
        out[axis] = a[axis] + scale * b[axis];
}

inline void Copy(const vec3_t in, vec3_t out)
{
    for (int axis = 0; axis < 3; axis++)
        out[axis] = in[axis];
}

} // namespace Collision::detail
