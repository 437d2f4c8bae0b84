/*
 * Checks the vector and angle helpers with tables of exact directions and with seeded random
 * input. The tables fix the choices that a formula leaves open, such as which axis wins a tie or
 * which angles a vertical or zero vector gets. The random runs check properties instead: unit
 * length, right angles, and that angles turned into a matrix can be read back from its columns.
 */
#include "engine/core/math/Vector.h"

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/math/Matrix.h"

namespace {

// A tolerance of 0 demands equal values, which some callers use on purpose.
void ExpectNear3(const vec3_t actual, float x, float y, float z, float tolerance)
{
    EXPECT_NEAR(actual[0], x, tolerance);
    EXPECT_NEAR(actual[1], y, tolerance);
    EXPECT_NEAR(actual[2], z, tolerance);
}

// The difference of two angles in degrees, folded into [-180, 180).
float AngleDifference(float a, float b)
{
    // The inner remainder lies between -360 and 360, so adding 540 keeps the outer operand
    // positive. For -315 and 45 the steps are -360, 0, 540, 180 and finally 0: the same angle.
    return std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f;
}

TEST(Vector, NormalizeOfKnownVectors)
{
    vec3_t v = {3.0f, 0.0f, 4.0f};
    const float length = VectorNormalize(v);
    ExpectNear3(v, 0.6f, 0.0f, 0.8f, 1e-6f);
    EXPECT_NEAR(length, 5.0f, 1e-5f);

    vec3_t zero = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(VectorNormalize(zero), 0.0f);
    ExpectNear3(zero, 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST(Vector, NormalizeGivesUnitLengthWithinOneMillionth)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    std::uniform_real_distribution<float> exponent(-3.0f, 3.0f);
    for (int i = 0; i < 10000; ++i) {
        // Lengths are spread over about six powers of ten, so an error that depends on magnitude
        // is not hidden by inputs near 1.
        const float scale = std::pow(10.0f, exponent(random));
        vec3_t v = {component(random) * scale, component(random) * scale, component(random) * scale};
        // The reference must be taken in double and before the call, since normalising overwrites
        // v.
        const double exact = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        // The relative length check below divides by this value.
        if (exact == 0.0)
            continue;
        const float length = VectorNormalize(v);
        const double unit = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        ASSERT_NEAR(unit, 1.0, 1e-6) << i;
        ASSERT_NEAR(length / exact, 1.0, 1e-6) << i;
    }
}

TEST(Vector, DistanceIsExact)
{
    const vec3_t a = {1.0f, 2.0f, 3.0f};
    const vec3_t b = {4.0f, 6.0f, 15.0f};
    // The differences 3, 4 and 12 square and sum to 169, all exact in a float, so plain equality
    // is justified.
    EXPECT_EQ(VectorDistance(a, b), 13.0f);
}

TEST(Vector, VectorToAnglesAltTable)
{
    struct Case {
        vec3_t v;
        float pitch;
        float yaw;
    };
    // Pitch is never positive: looking down by 45 degrees is listed as -315, and straight down as
    // -270. The zero vector shares the straight-down result. Yaw wraps upwards, so (1, -1, 0)
    // gives 315 rather than -45.
    const Case kCases[] = {
        {{0, 0, 1}, -90, 0},
        {{0, 0, -1}, -270, 0},
        {{0, 0, 0}, -270, 0},
        {{1, 1, 0}, 0, 45},
        {{0, -1, 0}, 0, 270},
        {{0, 1, 0}, 0, 90},
        {{-1, 0, 0}, 0, 180},
        {{1, -1, 0}, 0, 315},
        {{1, 0, -1}, -315, 0},
        {{1, 0, 1}, -45, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.v[0] << "," << c.v[1] << "," << c.v[2]);
        // The value 99 matches no expected angle, so an output the function forgot to write would
        // fail.
        vec3_t angles = {99, 99, 99};
        VectorToAnglesAlt(c.v, angles);
        EXPECT_NEAR(angles[kPitch], c.pitch, 1e-4f);
        EXPECT_NEAR(angles[kYaw], c.yaw, 1e-4f);
        EXPECT_EQ(angles[kRoll], 0.0f);
    }
}

TEST(Vector, AngleVectorsOfQuarterTurnYaw)
{
    const vec3_t angles = {0, 90, 0};
    vec3_t forward, right, up;
    AngleVectors(angles, forward, right, up);
    ExpectNear3(forward, 0, 1, 0, 1e-6f);
    // With zero angles right points to -y, so a quarter turn to the left carries it to +x.
    ExpectNear3(right, 1, 0, 0, 1e-6f);
    ExpectNear3(up, 0, 0, 1, 1e-6f);

    vec3_t forward2, up2;
    AngleVectors(angles, forward2, nullptr, up2);
    // Leaving out right must not change the other two vectors at all, hence the zero tolerance.
    ExpectNear3(forward2, forward[0], forward[1], forward[2], 0.0f);
    ExpectNear3(up2, up[0], up[1], up[2], 0.0f);
}

TEST(Vector, PerpendicularVectorPicksTheSmallestAxis)
{
    struct Case {
        vec3_t src;
        vec3_t expected;
    };
    const float h = std::sqrt(0.5f);
    // In {0, 0, 1} the first two components tie at 0 and axis 0 wins. In {1, 0, 0} the tie is
    // between axes 1 and 2, so axis 1 wins.
    const Case kCases[] = {
        {{0, 0, 1}, {1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}},
        {{h, h, 0}, {0, 0, 1}},    // axis 2 is the smallest
        {{h, 0, h}, {0, 1, 0}},    // ties between the zero components keep the lower one
        {{0, h, h}, {1, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.src[0] << "," << c.src[1] << "," << c.src[2]);
        vec3_t dst;
        PerpendicularVector(dst, c.src);
        ExpectNear3(dst, c.expected[0], c.expected[1], c.expected[2], 1e-6f);
    }

    // And for any unit vector the result is a unit vector at a right angle to it.
    std::mt19937 random(11);
    std::normal_distribution<float> gauss;
    for (int i = 0; i < 1000; ++i) {
        // Normally distributed components favour no direction once normalised, so the sources
        // cover the sphere evenly.
        vec3_t src = {gauss(random), gauss(random), gauss(random)};
        VectorNormalize(src);
        vec3_t dst;
        PerpendicularVector(dst, src);
        ASSERT_NEAR(dst[0] * src[0] + dst[1] * src[1] + dst[2] * src[2], 0.0f, 1e-6f) << i;
        // This is the squared length, whose relative error is twice that of the length, so the
        // bound is 2e-6 rather than 1e-6.
        ASSERT_NEAR(dst[0] * dst[0] + dst[1] * dst[1] + dst[2] * dst[2], 1.0f, 2e-6f) << i;
    }
}

TEST(Vector, RotatePointAroundVector)
{
    const vec3_t z = {0, 0, 1};
    const vec3_t x = {1, 0, 0};
    vec3_t out;
    RotatePointAroundVector(out, z, x, 90.0f);
    ExpectNear3(out, 0, 1, 0, 1e-6f);
    const vec3_t point = {2, 3, 4};
    RotatePointAroundVector(out, z, point, 180.0f);
    // A half turn negates the point and adds back twice its part along the axis: z is -4 + 2 · 4 =
    // 4.
    ExpectNear3(out, -2, -3, 4, 1e-5f);
    RotatePointAroundVector(out, x, point, 0.0f);
    ExpectNear3(out, 2, 3, 4, 0.0f);
}

TEST(Vector, AxisToAnglesRecoversTheAnglesOfARotation)
{
    std::mt19937 random(5);
    // Pitch stops short of 90 degrees because at the vertical yaw and roll turn about the same
    // line and cannot be told apart.
    std::uniform_real_distribution<float> pitch(-89.0f, 89.0f);
    std::uniform_real_distribution<float> turn(-180.0f, 180.0f);
    for (int i = 0; i < 1000; ++i) {
        const float angles[3] = {pitch(random), turn(random), turn(random)};
        matrix_t m;
        MatrixFromAngles(m, angles[0], angles[1], angles[2]);
        axis_t axis;
        // The matrix columns are the forward, left and up vectors, in the order AxisToAngles
        // expects.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                axis[c][r] = m[c * 4 + r];
        vec3_t result;
        AxisToAngles(axis, result);
        // Angles are compared modulo a full turn because a pitch of 30 comes back as -330.
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(AngleDifference(result[k], angles[k]), 0.0f, 2e-3f) << i << " angle " << k;
        EXPECT_LE(result[kPitch], 0.0f);
        EXPECT_GT(result[kPitch], -360.0f);
    }

    // Forward points straight up, which takes the separate vertical path with its constant
    // results, so the check can be exact.
    const axis_t up = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    vec3_t result;
    AxisToAngles(up, result);
    ExpectNear3(result, -90, 0, 0, 0.0f);
}

TEST(Vector, ClampCharTable)
{
    // Both limits are tried together with their outer neighbours, 127 with 128 and -128 with -129,
    // to catch an off-by-one bound.
    constexpr int kCases[][2] = {{200, 127}, {-200, -128}, {127, 127}, {128, 127}, {-128, -128}, {-129, -128}, {5, 5}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(ClampChar(c[0]), c[1]);
    }
}

} // namespace
