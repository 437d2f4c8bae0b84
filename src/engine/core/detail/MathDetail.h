#pragma once

#include <cmath>

#include "engine/core/math/FastRsqrt.h"
#include "engine/core/math/MathTypes.h"
#include "engine/core/math/VectorInline.h"

// Small inline pieces shared by the vector, quaternion, matrix and plane helpers.
namespace MathDetail {

inline float Dot(const vec3_t a, const vec3_t b) { return DotProduct(a, b); }
inline void Cross(const vec3_t a, const vec3_t b, vec3_t out) { CrossProduct(a, b, out); }

inline void Copy(const vec3_t in, vec3_t out)
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

inline float FastRsqrt(float s)
{
    return FastReciprocalSqrt(s);
}

// Degrees go through double so that large angles keep their precision before sinf/cosf.
inline float DegreesToRadians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * 0.017453292519943295); }

inline float Atan2Degrees(float y, float x)
{
    return static_cast<float>(static_cast<double>(std::atan2(y, x) * 180.0f) * 0.3183098861837907);
}

inline void SinCosDegrees(float degrees, float& sine, float& cosine)
{
    const float radians = DegreesToRadians(degrees);
    sine = std::sin(radians);
    cosine = std::cos(radians);
}

// Normalises n components in place; a zero (or NaN) squared length leaves them unchanged.
// Returns the length: 0 for the zero vector.
inline float FastNormalize(float* v, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i)
        s += v[i] * v[i];
    if (s == 0.0f || std::isnan(s))
        return s;
    const float r = FastRsqrt(s);
    for (int i = 0; i < n; ++i)
        v[i] *= r;
    return s * r;
}

} // namespace MathDetail
