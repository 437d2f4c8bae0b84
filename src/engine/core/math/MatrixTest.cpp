/*
 * Checks the matrix helpers, together with the quaternion and vector functions that must agree
 * with them, against definitions, hand-computed values and algebraic identities. Random cases come
 * from generators with fixed seeds that are local to their test, so the tests share no state and
 * can run in any order. Small helpers fill random input and compare matrices within an absolute
 * tolerance. Exact comparison is kept for results that involve no rounding or that must match
 * element for element.
 */
#include "engine/core/math/Matrix.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"

namespace {

// Uses the non-fatal EXPECT form, so one failing matrix reports all its wrong elements at once,
// each with its index.
void ExpectMatrixNear(const matrix_t actual, const matrix_t expected, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Plain row-by-column sums, kept free of the vector instructions of MatrixMultiply so that the two
// can't share a mistake. out is written while a and b are still being read, so it must be a
// separate array.
void ReferenceMultiply(const matrix_t a, const matrix_t b, matrix_t out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
}

// The generator is passed by reference and advances with each element; a copy would hand the same
// numbers to successive calls.
void RandomMatrix(std::mt19937& random, matrix_t m)
{
    std::uniform_real_distribution<float> element(-1.0f, 1.0f);
    for (int i = 0; i < 16; ++i)
        m[i] = element(random);
}

// Random angles covering every branch of the quaternion conversion.
void RandomAngles(std::mt19937& random, float angles[3])
{
    std::uniform_real_distribution<float> turn(-360.0f, 360.0f);
    for (int k = 0; k < 3; ++k)
        angles[k] = turn(random);
}

TEST(Matrix, MultiplyMatchesTheDefinitionAndMayAlias)
{
    std::mt19937 random(3);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        matrix_t a, b, expected, out;
        RandomMatrix(random, a);
        RandomMatrix(random, b);
        ReferenceMultiply(a, b, expected);
        MatrixMultiply(a, b, out);
        ExpectMatrixNear(out, expected, 1e-6f);

        // The next two products write over an operand: first the left one through MatrixMultiply2,
        // then the right one. An implementation that wrote a column before it had finished reading
        // would pass the separate-array case above and fail here.
        matrix_t m;
        MatrixCopy(a, m);
        MatrixMultiply2(m, b);
        ExpectMatrixNear(m, expected, 1e-6f);

        MatrixCopy(b, m);
        MatrixMultiply(a, m, m);
        ExpectMatrixNear(m, expected, 1e-6f);
    }
}

TEST(Matrix, InverseOfTheIdentity)
{
    matrix_t m, identity;
    MatrixIdentity(m);
    MatrixIdentity(identity);
    EXPECT_EQ(MatrixInverse(m), 0);
    // Exact comparison works because the minors of the identity are 0 or 1 and the determinant is
    // 1. The sign pattern turns some zeros into -0, which still compares equal to 0.
    EXPECT_TRUE(MatrixCompare(m, identity));
}

TEST(Matrix, InverseTimesMatrixIsTheIdentity)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    std::uniform_real_distribution<float> offset(-100.0f, 100.0f);
    matrix_t identity;
    MatrixIdentity(identity);
    for (int i = 0; i < 2000; ++i) {
        SCOPED_TRACE(i);
        matrix_t m;
        matrix_t noise;
        RandomMatrix(random, noise);
        // Indices divisible by 5 are the diagonal (0, 5, 10, 15). They end up between 3 and 5,
        // while the other elements stay within -1 to 1, so these matrices can't come close to
        // singular.
        if (i % 2 == 0) {
            // Strictly diagonally dominant, every element random: condition number below 7.
            for (int k = 0; k < 16; ++k)
                m[k] = noise[k] + (k % 5 == 0 ? 4.0f : 0.0f);
        } else {
            // A rotation, a moderate scale, a small shear and a large translation.
            float angles[3];
            RandomAngles(random, angles);
            MatrixFromAngles(m, angles[0], angles[1], angles[2]);
            // The order in which the three arguments are drawn is unspecified in C++, so which
            // axis gets which scale may differ between compilers. The check holds for any
            // assignment.
            MatrixScale(m, scale(random), scale(random), scale(random));
            // Skipping k % 4 == 3 leaves the bottom row at 0, 0, 0, 1, so the matrix stays affine;
            // the shear touches the 3 × 3 part alone.
            for (int k = 0; k < 12; ++k)
                if (k % 4 != 3)
                    m[k] += 0.1f * noise[k];
            m[12] = offset(random);
            m[13] = offset(random);
            m[14] = offset(random);
        }

        matrix_t inverse, product;
        MatrixCopy(m, inverse);
        EXPECT_EQ(MatrixInverse(inverse), 0);
        MatrixMultiply(inverse, m, product);
        // Products with a translation of 100 carry a few of its float ulps (7.6e-6 each).
        ExpectMatrixNear(product, identity, i % 2 == 0 ? 1e-5f : 1e-4f);
    }
}

// A zero matrix has determinant 0, so the reciprocal is infinite and 0 × infinity makes m[0] a
// NaN. The return value is still 0: a caller has to look at the elements to notice a singular
// input.
TEST(Matrix, InverseOfASingularMatrixIsNotFinite)
{
    matrix_t m = {};
    EXPECT_EQ(MatrixInverse(m), 0);
    EXPECT_FALSE(std::isfinite(m[0]));
}

TEST(Matrix, AffineInverseOfATranslationAndOfRigidMotions)
{
    matrix_t translation;
    MatrixIdentity(translation);
    MatrixTranslate(translation, 1, 2, 3);
    matrix_t inverse, expected;
    MatrixAffineInverse(translation, inverse);
    MatrixIdentity(expected);
    // The 3 × 3 part is the identity, so inverting just negates the offset (1, 2, 3). Small
    // integers are exact in float, which allows the comparison without a tolerance.
    expected[12] = -1;
    expected[13] = -2;
    expected[14] = -3;
    EXPECT_TRUE(MatrixCompare(inverse, expected));

    std::mt19937 random(8);
    matrix_t identity;
    MatrixIdentity(identity);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        float angles[3];
        RandomAngles(random, angles);
        matrix_t m, product;
        MatrixFromAngles(m, angles[0], angles[1], angles[2]);
        // The angles double as offsets of up to 360 units. Translating after the rotation runs
        // them through the rotated axes but leaves the 3 × 3 part orthonormal, as
        // MatrixAffineInverse requires.
        MatrixTranslate(m, angles[1], angles[2], angles[0]);
        MatrixAffineInverse(m, inverse);
        MatrixMultiply(inverse, m, product);
        ExpectMatrixNear(product, identity, 1e-4f);
    }
}

TEST(Matrix, CompareCountsNaNPairsAsEqual)
{
    matrix_t a, b;
    MatrixIdentity(a);
    MatrixIdentity(b);
    a[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(MatrixCompare(a, b));
    // A real difference in another element must still be found, so a NaN pair is skipped and
    // doesn't end the comparison.
    b[6] = 0.5f;
    EXPECT_FALSE(MatrixCompare(a, b));
}

// Compares matrices, not quaternions, because q and -q stand for the same rotation and either sign
// would be a correct answer.
TEST(Matrix, QuaternionFromAnglesGivesTheSameRotation)
{
    std::mt19937 random(17);
    int branches[4] = {};
    for (int i = 0; i < 10000; ++i) {
        float angles[3];
        RandomAngles(random, angles);
        matrix_t fromAngles, fromQuat;
        MatrixFromAngles(fromAngles, angles[0], angles[1], angles[2]);
        quat_t q;
        QuatFromAngles(q, angles[0], angles[1], angles[2]);
        MatrixFromQuat(fromQuat, q);
        for (int k = 0; k < 16; ++k)
            ASSERT_NEAR(fromQuat[k], fromAngles[k], 1e-5f) << i << " element " << k;
        ASSERT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f) << i;

        // Sorts the rotation by the sign of its trace and, when that is not positive, by its
        // largest diagonal element. Yaw 180 alone gives the diagonal (-1, -1, 1) with trace -1,
        // which counts under index 3.
        const float trace = fromAngles[0] + fromAngles[5] + fromAngles[10];
        const int branch = trace > 0 ? 0
            : (fromAngles[0] > fromAngles[5] && fromAngles[0] > fromAngles[10]) ? 1
            : fromAngles[5] > fromAngles[10] ? 2 : 3;
        ++branches[branch];
    }
    // Guards the sampling itself: if the random angles hardly reached one of the four cases, the
    // comparisons above would say little about it.
    for (int count : branches)
        EXPECT_GT(count, 100);
}

TEST(Matrix, QuaternionRotatesLikeItsMatrix)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        float angles[3];
        RandomAngles(random, angles);
        quat_t q;
        QuatFromAngles(q, angles[0], angles[1], angles[2]);
        matrix_t m;
        MatrixFromQuat(m, q);
        const vec3_t in = {coordinate(random), coordinate(random), coordinate(random)};
        vec3_t byQuat, byMatrix;
        QuatTransformVector(q, in, byQuat);
        MatrixTransformPoint(m, in, byMatrix);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(byQuat[k], byMatrix[k], 1e-4f);

        // The axis must equal the matrix columns exactly, so QuatToAxis and MatrixFromQuat have to
        // round alike. Reordering the arithmetic in just one of them can break this.
        axis_t axis;
        QuatToAxis(q, axis);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                EXPECT_EQ(axis[c][r], m[c * 4 + r]);
    }
}

TEST(Matrix, QuatNormalizeWithinOneMillionth)
{
    std::mt19937 random(29);
    std::uniform_real_distribution<float> component(-100.0f, 100.0f);
    for (int i = 0; i < 10000; ++i) {
        quat_t q = {component(random), component(random), component(random), component(random)};
        // The reference length is taken before the call because QuatNormalize overwrites q. Double
        // precision keeps the reference's own rounding far below the 1e-6 being tested.
        const double exact = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
        const float length = QuatNormalize(q);
        const double unit = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
        ASSERT_NEAR(unit, 1.0, 1e-6) << i;
        ASSERT_NEAR(length / exact, 1.0, 1e-6) << i;
    }
    // A zero quaternion has no direction to keep: the length comes back as 0 and w must stay 0,
    // not turn into a NaN from a division by zero.
    quat_t zero = {0, 0, 0, 0};
    EXPECT_EQ(QuatNormalize(zero), 0.0f);
    EXPECT_EQ(zero[3], 0.0f);
}

TEST(Matrix, AnglesMatrixColumnsAreForwardLeftUp)
{
    // Three different angles, none a multiple of 90, keep all sines and cosines non-zero, so a
    // swapped angle or a lost term shows up.
    const vec3_t angles = {30, 60, 45};
    vec3_t forward, right, up;
    AngleVectors(angles, forward, right, up);
    matrix_t m;
    MatrixFromAngles(m, angles[0], angles[1], angles[2]);
    for (int r = 0; r < 3; ++r) {
        EXPECT_FLOAT_EQ(m[r], forward[r]);
        EXPECT_FLOAT_EQ(m[4 + r], -right[r]);
        EXPECT_FLOAT_EQ(m[8 + r], up[r]);
    }
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(Matrix, ScaleTranslateAndRotateCompose)
{
    matrix_t m;
    MatrixIdentity(m);
    MatrixTranslate(m, 10, 0, 0);
    MatrixRotateZ(m, 90);
    MatrixScale(m, 2, 2, 2);
    // m = T × Rz × S: (1, 0, 0) → scaled (2, 0, 0) → rotated (0, 2, 0) → moved (10, 2, 0).
    const vec3_t point = {1, 0, 0};
    vec3_t out;
    MatrixTransformPoint(m, point, out);
    EXPECT_NEAR(out[0], 10, 1e-5f);
    EXPECT_NEAR(out[1], 2, 1e-5f);
    EXPECT_NEAR(out[2], 0, 1e-5f);
    // A direction ignores the translation: the same input that moved to (10, 2, 0) as a point
    // gives (0, 2, 0) here. The four-component call below must agree, since w = 0 cancels the last
    // column.
    MatrixTransformNormal(m, point, out);
    EXPECT_NEAR(out[0], 0, 1e-5f);
    EXPECT_NEAR(out[1], 2, 1e-5f);

    const vec4_t homogeneous = {1, 0, 0, 0};
    vec4_t out4;
    MatrixTransform4(m, homogeneous, out4);
    EXPECT_NEAR(out4[1], 2, 1e-5f);
    EXPECT_EQ(out4[3], 0.0f);
}

TEST(Matrix, FromVectorsPlacesColumns)
{
    // Twelve different values make any misplaced component visible.
    const vec3_t a = {1, 2, 3}, b = {4, 5, 6}, c = {7, 8, 9}, origin = {10, 11, 12};
    matrix_t m;
    MatrixFromVectors(m, a, b, c, origin);
    const matrix_t expected = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    EXPECT_TRUE(MatrixCompare(m, expected));
}

// Eye-space z after projection and the perspective divide.
float ProjectedDepth(const matrix_t m, float z)
{
    const vec4_t in = {0, 0, z, 1};
    vec4_t out;
    MatrixTransform4(m, in, out);
    // w is 1 for the orthogonal matrices, where the divide changes nothing, and -z for the
    // perspective one. z = 0 is therefore not a valid input there.
    return out[2] / out[3];
}

TEST(Matrix, ProjectionDepthRanges)
{
    matrix_t m;
    MatrixOrthogonalProjection(m, -1, 1, -1, 1, 0, 1);
    EXPECT_NEAR(ProjectedDepth(m, 0), 0, 1e-6f);
    EXPECT_NEAR(ProjectedDepth(m, -1), 1, 1e-6f);
    MatrixOrthogonalProjectionAlt(m, -1, 1, -1, 1, 0, 1);
    EXPECT_NEAR(ProjectedDepth(m, 0), -1, 1e-6f);
    EXPECT_NEAR(ProjectedDepth(m, -1), 1, 1e-6f);

    // Passing bottom 480 and top 0 makes y run downwards, as in pixel coordinates. The corner
    // (640, 480) then maps to x = 640 × 2 / 640 - 1 = 1 and y = -480 × 2 / 480 + 1 = -1.
    MatrixOrthogonalProjection(m, 0, 640, 480, 0, 0, 1);
    const vec4_t corner = {640, 480, 0, 1};
    vec4_t out;
    MatrixTransform4(m, corner, out);
    EXPECT_NEAR(out[0], 1, 1e-6f);
    EXPECT_NEAR(out[1], -1, 1e-6f);

    MatrixPerspectiveProjection(m, 90, 90, 4, 1024);
    EXPECT_NEAR(ProjectedDepth(m, -4), 0, 1e-6f);
    EXPECT_NEAR(ProjectedDepth(m, -1024), 1, 1e-6f);
    EXPECT_NEAR(m[0], 1, 1e-6f);
    EXPECT_EQ(m[15], 0.0f);
}

TEST(Matrix, LookAtMovesTheEyeToTheOriginLookingDownMinusZ)
{
    const vec3_t eye = {5, 6, 7};
    const vec3_t dir = {0, 2, 0}; // not normalised on purpose
    const vec3_t up = {0, 0, 1};
    matrix_t m;
    MatrixLookAtRH(m, eye, dir, up);
    vec3_t out;
    MatrixTransformPoint(m, eye, out);
    for (float v : out)
        EXPECT_NEAR(v, 0, 1e-5f);
    // Three units from the eye along dir. Since dir has length 2, a result of exactly -3 in z also
    // shows that the view matrix normalises it.
    const vec3_t ahead = {5, 9, 7};
    MatrixTransformPoint(m, ahead, out);
    EXPECT_NEAR(out[0], 0, 1e-5f);
    EXPECT_NEAR(out[1], 0, 1e-5f);
    EXPECT_NEAR(out[2], -3, 1e-5f);
    const vec3_t above = {5, 6, 8};
    MatrixTransformPoint(m, above, out);
    EXPECT_NEAR(out[1], 1, 1e-5f);
}

TEST(Matrix, TransformBoundsHoldsEveryCorner)
{
    std::mt19937 random(31);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        float angles[3] = {coordinate(random) * 30, coordinate(random) * 30, coordinate(random) * 30};
        matrix_t m;
        MatrixFromAngles(m, angles[0], angles[1], angles[2]);
        MatrixTranslate(m, coordinate(random), coordinate(random), coordinate(random));
        vec3_t mins = {coordinate(random), coordinate(random), coordinate(random)};
        vec3_t maxs;
        // Adding an absolute value keeps mins <= maxs on each axis, so the box is never inverted.
        for (int k = 0; k < 3; ++k)
            maxs[k] = mins[k] + std::fabs(coordinate(random));
        vec3_t outMins, outMaxs;
        MatrixTransformBounds(m, mins, maxs, outMins, outMaxs);

        // Starts inverted, so the first corner replaces both limits.
        vec3_t tightMins = {1e9f, 1e9f, 1e9f}, tightMaxs = {-1e9f, -1e9f, -1e9f};
        for (int corner = 0; corner < 8; ++corner) {
            // Bits 0, 1 and 2 of the counter choose the upper limit for x, y and z: corner 5 is
            // (maxs[0], mins[1], maxs[2]).
            const vec3_t p = {corner & 1 ? maxs[0] : mins[0], corner & 2 ? maxs[1] : mins[1], corner & 4 ? maxs[2] : mins[2]};
            vec3_t q;
            MatrixTransformPoint(m, p, q);
            for (int k = 0; k < 3; ++k) {
                tightMins[k] = std::min(tightMins[k], q[k]);
                tightMaxs[k] = std::max(tightMaxs[k], q[k]);
            }
        }
        // The per-axis extremes of an affine map are reached at corners: the bounds are tight.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(outMins[k], tightMins[k], 1e-4f);
            EXPECT_NEAR(outMaxs[k], tightMaxs[k], 1e-4f);
        }
    }
}

TEST(Matrix, TransformNormalPlaneCarriesPointsOfThePlane)
{
    std::mt19937 random(37);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        matrix_t m;
        MatrixFromAngles(m, coordinate(random) * 30, coordinate(random) * 30, coordinate(random) * 30);
        MatrixTranslate(m, coordinate(random), coordinate(random), coordinate(random));
        vec4_t plane = {coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
        VectorNormalize(plane);
        // A point of the plane: the foot of the normal plus some in-plane offset.
        vec3_t inPlane;
        PerpendicularVector(inPlane, plane);
        const float t = coordinate(random);
        // inPlane is perpendicular to the unit normal, so the dot product of this point with the
        // normal is plane[3] for any t.
        const vec3_t point = {plane[0] * plane[3] + inPlane[0] * t, plane[1] * plane[3] + inPlane[1] * t,
            plane[2] * plane[3] + inPlane[2] * t};

        vec4_t moved;
        MatrixTransformNormalPlane(m, plane, moved);
        vec3_t movedPoint;
        MatrixTransformPoint(m, point, movedPoint);
        EXPECT_NEAR(moved[0] * movedPoint[0] + moved[1] * movedPoint[1] + moved[2] * movedPoint[2], moved[3], 1e-3f);
    }
}

} // namespace
