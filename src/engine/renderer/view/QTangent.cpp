#include "engine/renderer/view/QTangent.h"

#include <cmath>

#include <xmmintrin.h>

#include "engine/core/math/FastRsqrt.h"
#include "engine/core/math/Vector.h"
#include "engine/renderer/detail/QTangentComponent.h"
#include "engine/renderer/detail/Vec3.h"

using namespace Renderer::detail;

namespace {

// Below this squared length a vector carries no usable direction.
constexpr float kDegenerate = 0.001f;

bool IsDegenerate(const vec3_t v)
{
    return Dot3(v, v) < kDegenerate;
}

// v minus its part along the unit vector n.
void RemoveComponent(const vec3_t v, const vec3_t n, vec3_t out)
{
    MulAdd3(v, -Dot3(v, n), n, out);
}

// Turns unit t and b, neither along n, into an orthonormal pair that keeps their bisector.
void OrthogonaliseAroundBisector(vec3_t t, vec3_t b, const vec3_t n)
{
    Normalize3(t);
    Normalize3(b);
    vec3_t s;
    Add3(t, b, s);
    if (IsDegenerate(s))
        Cross3(b, n, s);
    Normalize3(s);

    vec3_t tOff;
    vec3_t bOff;
    RemoveComponent(t, s, tOff);
    RemoveComponent(b, s, bOff);
    if (IsDegenerate(tOff)) {
        Cross3(s, n, tOff);
        Cross3(n, s, bOff);
    }
    Normalize3(tOff);
    Normalize3(bOff);
    Add3(s, tOff, t);
    Add3(s, bOff, b);
    Normalize3(t);
    Normalize3(b);
}

// The unit quaternion (x, y, z, w) of the rotation whose columns are t, b and n.
void RotationToQuat(const vec3_t t, const vec3_t b, const vec3_t n, quat_t q)
{
    const float m00 = t[0], m10 = t[1], m20 = t[2];
    const float m01 = b[0], m11 = b[1], m21 = b[2];
    const float m02 = n[0], m12 = n[1], m22 = n[2];
    const float trace = m00 + m11 + m22;
    if (trace > 0.0f) {
        const float k = trace + 1.0f;
        const float r = 0.5f * FastReciprocalSqrt(k);
        q[3] = k * r;
        q[0] = (m21 - m12) * r;
        q[1] = (m02 - m20) * r;
        q[2] = (m10 - m01) * r;
    } else if (m00 > m11 && m00 > m22) {
        const float k = 1.0f + m00 - m11 - m22;
        const float r = 0.5f * FastReciprocalSqrt(k);
        q[0] = k * r;
        q[3] = (m21 - m12) * r;
        q[1] = (m01 + m10) * r;
        q[2] = (m02 + m20) * r;
    } else if (m11 > m22) {
        const float k = 1.0f + m11 - m00 - m22;
        const float r = 0.5f * FastReciprocalSqrt(k);
        q[1] = k * r;
        q[3] = (m02 - m20) * r;
        q[0] = (m01 + m10) * r;
        q[2] = (m21 + m12) * r;
    } else {
        const float k = 1.0f + m22 - m00 - m11;
        const float r = 0.5f * FastReciprocalSqrt(k);
        q[2] = k * r;
        q[3] = (m10 - m01) * r;
        q[0] = (m02 + m20) * r;
        q[1] = (m21 + m12) * r;
    }
}

} // namespace

void R_TangentFrameToQtangent(const vec3_t tangent, const vec3_t binormal, const vec3_t normal, std::int16_t qtangent[4])
{
    vec3_t n = {normal[0], normal[1], normal[2]};
    if (IsDegenerate(n)) {
        Cross3(tangent, binormal, n);
        Normalize3(n);
    }

    vec3_t t;
    vec3_t b;
    RemoveComponent(tangent, n, t);
    RemoveComponent(binormal, n, b);
    const bool flatT = IsDegenerate(t);
    const bool flatB = IsDegenerate(b);
    if (flatT && flatB) {
        PerpendicularVector(t, n);
        Cross3(n, t, b);
    } else if (flatT) {
        Normalize3(b);
        Cross3(b, n, t);
    } else if (flatB) {
        Normalize3(t);
        Cross3(n, t, b);
    } else {
        OrthogonaliseAroundBisector(t, b, n);
    }

    vec3_t bCrossN;
    Cross3(b, n, bCrossN);
    const bool reflected = Dot3(bCrossN, t) < 0.0f;
    if (reflected)
        Scale3(t, -1.0f, t);

    quat_t q;
    RotationToQuat(t, b, n, q);
    if (q[3] < 0.0f) {
        for (float& component : q)
            component = -component;
    }

    for (int i = 0; i < 4; ++i)
        qtangent[i] = PackQtangentComponent(q[i]);
    if (qtangent[3] == 0)
        qtangent[3] = 1;
    if (reflected) {
        for (int i = 0; i < 4; ++i)
            qtangent[i] = static_cast<std::int16_t>(-qtangent[i]);
    }
}

// The float-to-int conversion of a NaN or of a value out of range has no defined result, hence
// the saturation; the SSE conversion rounds ties to even in the default rounding mode.
std::int16_t Renderer::detail::PackQtangentComponent(float value)
{
    const float scaled = value * 32767.0f;
    if (!(scaled > -32768.0f))
        return -32767;
    if (!(scaled < 32768.0f))
        return 32767;
    return static_cast<std::int16_t>(_mm_cvtss_si32(_mm_set_ss(scaled)));
}
