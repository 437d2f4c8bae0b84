#pragma once

#include <cmath>

#include "engine/core/math/FastRsqrt.h"
#include "engine/core/math/MathTypes.h"
#include "engine/core/math/VectorInline.h"

// The vector steps of the renderer's geometry code, inline so that the tessellator and the
// tangent-frame packing keep their float arithmetic exactly as written.
namespace Renderer::detail {

[[nodiscard]] inline float Dot3(const vec3_t a, const vec3_t b) { return DotProduct(a, b); }
inline void Cross3(const vec3_t a, const vec3_t b, vec3_t out) { CrossProduct(a, b, out); }

inline void Set3(vec3_t out, float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline void Sub3(const vec3_t a, const vec3_t b, vec3_t out) { Set3(out, a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
inline void Add3(const vec3_t a, const vec3_t b, vec3_t out) { Set3(out, a[0] + b[0], a[1] + b[1], a[2] + b[2]); }

// out = a + scale × b
inline void MulAdd3(const vec3_t a, float scale, const vec3_t b, vec3_t out)
{
    Set3(out, a[0] + scale * b[0], a[1] + scale * b[1], a[2] + scale * b[2]);
}

inline void Scale3(const vec3_t a, float scale, vec3_t out) { Set3(out, a[0] * scale, a[1] * scale, a[2] * scale); }

// VectorNormalize inlined for the per-vertex loops: a zero (or NaN) vector stays as it is.
inline float Normalize3(vec3_t v)
{
    const float lengthSquared = Dot3(v, v);
    if (lengthSquared == 0.0f || std::isnan(lengthSquared))
        return lengthSquared;
    const float r = FastReciprocalSqrt(lengthSquared);
    Scale3(v, r, v);
    return lengthSquared * r;
}

} // namespace Renderer::detail
