/*
 * Normalises quaternions, rotates vectors by them and converts them from angles and to axes. The
 * two conversions go through a matrix, so they follow the conventions of the matrix helpers, while
 * rotation works straight on the components.
 */
#include "engine/core/math/Quaternion.h"

#include "engine/core/math/Matrix.h"
#include "engine/core/detail/MathDetail.h"

using namespace MathDetail;

float QuatNormalize(quat_t q)
{
    return FastNormalize(q, 4);
}

void QuatTransformVector(const quat_t q, const vec3_t in, vec3_t out)
{
    // t = 2 (q.xyz × in); out = in + w t + q.xyz × t: two cross products instead of a matrix.
    vec3_t t;
    Cross(q, in, t);
    for (float& component : t)
        component *= 2.0f;
    vec3_t qt;
    Cross(q, t, qt);
    // in[i] is read before out[i] is written and the cross products are already stored, so in and
    // out may be the same vector.
    for (int i = 0; i < 3; ++i)
        out[i] = in[i] + q[3] * t[i] + qt[i];
}

void QuatFromAngles(quat_t q, float pitch, float yaw, float roll)
{
    matrix_t m;
    MatrixFromAngles(m, pitch, yaw, roll);
    auto halfRsqrt = [](float t) { return FastRsqrt(t) * 0.5f; };

    // Build from the largest of w, x, y, z so that the divisor stays far from zero.
    const float trace = m[0] + m[5] + m[10];
    // Here t is 4w², so t * k is w: the identity has trace 3, t = 4, k = 0.25 and w = 1. In the
    // later branches t is four times the square of the chosen component, at least 1 up to
    // rounding, and w may come out negative.
    if (trace > 0.0f) {
        const float t = trace + 1.0f;
        const float k = halfRsqrt(t);
        q[3] = t * k;
        q[0] = (m[6] - m[9]) * k;
        q[1] = (m[8] - m[2]) * k;
        q[2] = (m[1] - m[4]) * k;
    } else if (m[0] > m[5] && m[0] > m[10]) {
        const float t = m[0] + 1.0f - (m[10] + m[5]);
        const float k = halfRsqrt(t);
        q[0] = t * k;
        q[1] = (m[4] + m[1]) * k;
        q[2] = (m[8] + m[2]) * k;
        q[3] = (m[6] - m[9]) * k;
    } else if (m[5] > m[10]) {
        const float t = m[5] + 1.0f - (m[10] + m[0]);
        const float k = halfRsqrt(t);
        q[1] = t * k;
        q[0] = (m[4] + m[1]) * k;
        q[2] = (m[9] + m[6]) * k;
        q[3] = (m[8] - m[2]) * k;
    } else {
        const float t = m[10] + 1.0f - (m[0] + m[5]);
        const float k = halfRsqrt(t);
        q[2] = t * k;
        q[0] = (m[8] + m[2]) * k;
        q[1] = (m[9] + m[6]) * k;
        q[3] = (m[1] - m[4]) * k;
    }
}

void QuatToAxis(const quat_t q, axis_t axis)
{
    matrix_t m;
    MatrixFromQuat(m, q);
    // The stride of 4 skips the last element of each matrix column.
    for (int i = 0; i < 3; ++i)
        for (int row = 0; row < 3; ++row)
            axis[i][row] = m[i * 4 + row];
}
