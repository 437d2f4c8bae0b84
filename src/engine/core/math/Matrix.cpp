/*
 * Builds, combines, inverts and applies column-major 4 × 4 matrices held in arrays the caller
 * owns. The in-place scale, translate and rotate steps multiply on the right, so the last one
 * called acts first on a point. The transform functions gather their result in locals before
 * writing it, so input and output may be the same array. No state is kept between calls.
 */
#include "engine/core/math/Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "engine/core/math/Vector.h"
#include "engine/core/detail/MathDetail.h"

using namespace MathDetail;

void MatrixIdentity(matrix_t m)
{
    static constexpr matrix_t kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, kIdentity, sizeof kIdentity);
}

void MatrixCopy(const matrix_t in, matrix_t out)
{
    std::memcpy(out, in, sizeof(matrix_t));
}

bool MatrixCompare(const matrix_t a, const matrix_t b)
{
    // Neither less nor greater: equal, or unordered because one of them is a NaN.
    for (int i = 0; i < 16; ++i)
        if (a[i] < b[i] || a[i] > b[i])
            return false;
    return true;
}

// The unaligned loads and stores are needed because matrix_t guarantees no more than the alignment
// of float.
void MatrixMultiply(const matrix_t a, const matrix_t b, matrix_t out)
{
    // Column j of out is a's columns weighted by column j of b. a is held in registers and each
    // column of b is read before the same column of out is written, so out may alias a or b.
    const __m128 a0 = _mm_loadu_ps(a);
    const __m128 a1 = _mm_loadu_ps(a + 4);
    const __m128 a2 = _mm_loadu_ps(a + 8);
    const __m128 a3 = _mm_loadu_ps(a + 12);
    for (int j = 0; j < 4; ++j) {
        const float* column = b + 4 * j;
        __m128 sum = _mm_mul_ps(a0, _mm_set1_ps(column[0]));
        sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_set1_ps(column[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(column[2])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(column[3])));
        _mm_storeu_ps(out + 4 * j, sum);
    }
}

void MatrixMultiply2(matrix_t m, const matrix_t b)
{
    MatrixMultiply(m, b, m);
}

void MatrixScale(matrix_t m, float x, float y, float z)
{
    for (int i = 0; i < 4; ++i) {
        m[i] *= x;
        m[4 + i] *= y;
        m[8 + i] *= z;
    }
}

// Adds m × (x, y, z, 0) to the last column, so the offset is measured along m's own axes. Row 3
// takes part too, which keeps the result right for projection matrices.
void MatrixTranslate(matrix_t m, float x, float y, float z)
{
    for (int i = 0; i < 4; ++i)
        m[12 + i] += m[i] * x + m[4 + i] * y + m[8 + i] * z;
}

void MatrixRotateZ(matrix_t m, float degrees)
{
    float s;
    float c;
    SinCosDegrees(degrees, s, c);
    for (int i = 0; i < 4; ++i) {
        // Both old values are saved because the two new columns each mix them. At 90 degrees (s =
        // 1, c = 0) column 0 becomes the old column 1, and column 1 the negated old column 0.
        const float column0 = m[i];
        const float column1 = m[4 + i];
        m[i] = c * column0 + s * column1;
        m[4 + i] = -s * column0 + c * column1;
    }
}

// The product Rz(yaw) × Ry(pitch) × Rx(roll) written out, so roll acts first on a point. Positive
// pitch tips forward down: pitch 90 with yaw and roll 0 makes column 0 (0, 0, -1).
void MatrixFromAngles(matrix_t m, float pitch, float yaw, float roll)
{
    float sp, cp, sy, cy, sr, cr;
    SinCosDegrees(pitch, sp, cp);
    SinCosDegrees(yaw, sy, cy);
    SinCosDegrees(roll, sr, cr);

    m[0] = cp * cy;
    m[1] = cp * sy;
    m[2] = -sp;
    m[3] = 0.0f;
    m[4] = sr * sp * cy - cr * sy;
    m[5] = sr * sp * sy + cr * cy;
    m[6] = sr * cp;
    m[7] = 0.0f;
    m[8] = cr * sp * cy + sr * sy;
    m[9] = cr * sp * sy - sr * cy;
    m[10] = cr * cp;
    m[11] = 0.0f;
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

// The rotation terms are products of two components, so q and -q give the same matrix. Nothing
// divides by the length, hence the need for a unit q.
void MatrixFromQuat(matrix_t m, const quat_t q)
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m[1] = 2.0f * x * y + 2.0f * z * w;
    m[2] = 2.0f * x * z - 2.0f * y * w;
    m[3] = 0.0f;
    m[4] = 2.0f * x * y - 2.0f * z * w;
    m[5] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m[6] = 2.0f * y * z + 2.0f * x * w;
    m[7] = 0.0f;
    m[8] = 2.0f * x * z + 2.0f * y * w;
    m[9] = 2.0f * y * z - 2.0f * x * w;
    m[10] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    m[11] = 0.0f;
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

void MatrixFromVectors(matrix_t m, const vec3_t a, const vec3_t b, const vec3_t c, const vec3_t origin)
{
    const float* columns[4] = {a, b, c, origin};
    for (int j = 0; j < 4; ++j) {
        m[4 * j] = columns[j][0];
        m[4 * j + 1] = columns[j][1];
        m[4 * j + 2] = columns[j][2];
        m[4 * j + 3] = j == 3 ? 1.0f : 0.0f;
    }
}

// Transposing inverts an orthonormal 3 × 3 part; the new translation is the old one turned by that
// transpose and negated. in is still read after out is first written, so they must be separate
// arrays.
void MatrixAffineInverse(const matrix_t in, matrix_t out)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[c * 4 + r] = in[r * 4 + c];
    for (int r = 0; r < 3; ++r)
        out[12 + r] = -(out[r] * in[12] + out[4 + r] * in[13] + out[8 + r] * in[14]);
    out[3] = 0.0f;
    out[7] = 0.0f;
    out[11] = 0.0f;
    out[15] = 1.0f;
}

namespace {

// The determinant of the 3 × 3 matrix left when column `column` (elements column * 4 to
// column * 4 + 3) and row `row` (every index ≡ row mod 4) are removed.
float Minor(const matrix_t m, int column, int row)
{
    // The nine kept elements stay in storage order, so e[0] to e[2] are the first remaining column
    // and the expansion runs along it.
    float e[9];
    int n = 0;
    for (int i = 0; i < 16; ++i)
        if (i / 4 != column && i % 4 != row)
            e[n++] = m[i];
    return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) + e[2] * (e[3] * e[7] - e[4] * e[6]);
}

} // namespace

int MatrixInverse(matrix_t m)
{
    matrix_t in;
    MatrixCopy(m, in);
    float minors[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            minors[r][c] = Minor(in, r, c);
    const float det = in[0] * minors[0][0] - in[1] * minors[0][1] + in[2] * minors[0][2] - in[3] * minors[0][3];
    const float inverseDet = 1.0f / det;
    // Minor(in, r, c) drops column r and row c, yet its value lands at row r, column c. That swap
    // is the transpose the adjugate needs.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[c * 4 + r] = ((r + c) % 2 == 0 ? minors[r][c] : -minors[r][c]) * inverseDet;
    return 0;
}

void MatrixTransform4(const matrix_t m, const vec4_t in, vec4_t out)
{
    vec4_t result;
    for (int i = 0; i < 4; ++i)
        result[i] = m[i] * in[0] + m[4 + i] * in[1] + m[8 + i] * in[2] + m[12 + i] * in[3];
    std::memcpy(out, result, sizeof result);
}

void MatrixTransformPoint(const matrix_t m, const vec3_t in, vec3_t out)
{
    vec3_t result;
    for (int i = 0; i < 3; ++i)
        result[i] = m[i] * in[0] + m[4 + i] * in[1] + m[8 + i] * in[2] + m[12 + i];
    Copy(result, out);
}

void MatrixTransformNormal(const matrix_t m, const vec3_t in, vec3_t out)
{
    vec3_t result;
    for (int i = 0; i < 3; ++i)
        result[i] = m[i] * in[0] + m[4 + i] * in[1] + m[8 + i] * in[2];
    Copy(result, out);
}

// distance × normal is the rotated image of the plane's point nearest the origin; adding the
// translation and projecting onto the normal gives the new distance. This needs a unit normal and
// a rotation without scale. Normal (0, 0, 1), distance 5 and translation (0, 0, 2) under no
// rotation give 7.
void MatrixTransformNormalPlane(const matrix_t m, const vec4_t in, vec4_t out)
{
    const float distance = in[3];
    vec3_t normal;
    MatrixTransformNormal(m, in, normal);
    float moved = 0.0f;
    for (int i = 0; i < 3; ++i)
        moved += (distance * normal[i] + m[12 + i]) * normal[i];
    Copy(normal, out);
    out[3] = moved;
}

// Sums, per output axis, the range each input axis contributes, which avoids transforming eight
// corners. A negative element swaps the limits, hence min and max: element -2 over 1 to 3 adds -6
// to low and -2 to high.
void MatrixTransformBounds(const matrix_t m, const vec3_t mins, const vec3_t maxs, vec3_t outMins, vec3_t outMaxs)
{
    vec3_t low;
    vec3_t high;
    for (int i = 0; i < 3; ++i) {
        low[i] = m[12 + i];
        high[i] = m[12 + i];
        for (int j = 0; j < 3; ++j) {
            const float a = m[4 * j + i] * mins[j];
            const float b = m[4 * j + i] * maxs[j];
            low[i] += std::min(a, b);
            high[i] += std::max(a, b);
        }
    }
    Copy(low, outMins);
    Copy(high, outMaxs);
}

void MatrixOrthogonalProjection(matrix_t m, float left, float right, float bottom, float top, float near, float far)
{
    std::memset(m, 0, sizeof(matrix_t));
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = 1.0f / (near - far);
    m[12] = (right + left) / (left - right);
    m[13] = (top + bottom) / (bottom - top);
    m[14] = near / (near - far);
    m[15] = 1.0f;
}

void MatrixOrthogonalProjectionAlt(matrix_t m, float left, float right, float bottom, float top, float near, float far)
{
    MatrixOrthogonalProjection(m, left, right, bottom, top, near, far);
    m[10] = -2.0f / (far - near);
    m[14] = (far + near) / (near - far);
}

void MatrixPerspectiveProjection(matrix_t m, float fovX, float fovY, float near, float far)
{
    std::memset(m, 0, sizeof(matrix_t));
    m[0] = 1.0f / std::tan(DegreesToRadians(fovX * 0.5f));
    m[5] = 1.0f / std::tan(DegreesToRadians(fovY * 0.5f));
    m[10] = far / (near - far);
    // Makes the output w equal to -z, so the later divide by w shrinks distant points; m[15] stays
    // 0 for the same reason.
    m[11] = -1.0f;
    m[14] = near * far / (near - far);
}

void MatrixLookAtRH(matrix_t m, const vec3_t eye, const vec3_t dir, const vec3_t up)
{
    // up need not be perpendicular to dir, as the second cross product rebuilds it, but it must
    // not be parallel to dir, where s would be zero.
    vec3_t s;
    Cross(dir, up, s);
    VectorNormalize(s);
    vec3_t u;
    Cross(s, dir, u);
    VectorNormalize(u);
    vec3_t f;
    Copy(dir, f);
    VectorNormalize(f);

    // The basis vectors fill rows, not columns, because a view matrix maps world to eye space.
    // Negating f puts the viewing direction on -z.
    for (int i = 0; i < 3; ++i) {
        m[4 * i] = s[i];
        m[4 * i + 1] = u[i];
        m[4 * i + 2] = -f[i];
        m[4 * i + 3] = 0.0f;
    }
    m[12] = -Dot(s, eye);
    m[13] = -Dot(u, eye);
    m[14] = Dot(f, eye);
    m[15] = 1.0f;
}
