/*
 * Checks the plane and bounds helpers against small cases worked out by hand, plus one randomised
 * run for the three-plane intersection. Planes for the box test go through a builder that derives
 * the sign bits, so the tables list just a normal and a distance. Output arrays are often
 * preloaded with odd values, which shows whether a failing call clears, keeps or overwrites them.
 * The random run uses a fixed seed, so a failure repeats with the same sequence on the same
 * standard library.
 */
#include "engine/core/math/Plane.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

cplane_t MakePlane(float x, float y, float z, float dist)
{
    // The sign bits start at 0 and are filled in from the normal by the next call, so they cannot
    // disagree with it.
    cplane_t plane = {{x, y, z}, dist, 0, 0, {0, 0}};
    SetPlaneSignbits(&plane);
    return plane;
}

TEST(Plane, BoxOnPlaneSideTable)
{
    const vec3_t mins = {-1, -1, -1};
    const vec3_t maxs = {1, 1, 1};
    const vec3_t flatMins = {-1, -1, 0};
    const vec3_t flatMaxs = {1, 1, 0};
    struct Case {
        const float* mins;
        const float* maxs;
        cplane_t plane;
        int side;
    };
    // The box reaches |0.6| + |-0.8| = 1.4 along the slanted normal, so a distance of 1.39 still
    // cuts it (3) while 1.41 leaves it wholly behind (2). With normal (0, 0, -1) the box spans -1
    // to 1 along the normal, hence behind at distance 5 and in front at -5.
    const Case kCases[] = {
        {mins, maxs, MakePlane(0, 0, 1, 0), 3},
        {mins, maxs, MakePlane(0, 0, 1, 1), 2},   // touching from behind
        {mins, maxs, MakePlane(0, 0, 1, -1), 1},  // touching from in front
        {mins, maxs, MakePlane(0, 0, 1, 5), 2},
        {mins, maxs, MakePlane(0, 0, -1, 5), 2},
        {mins, maxs, MakePlane(0, 0, -1, -5), 1},
        {mins, maxs, MakePlane(0.6f, -0.8f, 0, 1.39f), 3},
        {mins, maxs, MakePlane(0.6f, -0.8f, 0, 1.41f), 2},
        {flatMins, flatMaxs, MakePlane(0, 0, 1, 0), 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.plane.normal[0] << "," << c.plane.normal[1] << "," << c.plane.normal[2]
                                        << " d=" << c.plane.dist);
        EXPECT_EQ(BoxOnPlaneSide(c.mins, c.maxs, &c.plane), c.side);
    }
}

TEST(Plane, SignbitsFollowNegativeComponents)
{
    EXPECT_EQ(MakePlane(1, 1, 1, 0).signbits, 0);
    EXPECT_EQ(MakePlane(-1, 0, 0, 0).signbits, 1);
    EXPECT_EQ(MakePlane(0, -1, 0, 0).signbits, 2);
    // Component i contributes bit i, so negative x and z give 1 + 4 = 5.
    EXPECT_EQ(MakePlane(-1, 1, -1, 0).signbits, 5);
    // Negative zero must not set a bit: the sign is decided by comparing with zero, not by the
    // float's own sign bit.
    EXPECT_EQ(MakePlane(-0.0f, 0, 0, 0).signbits, 0);
}

TEST(Plane, FromPoints)
{
    const vec3_t a = {0, 0, 2}, b = {0, 1, 2}, c = {1, 0, 2};
    vec4_t plane = {9, 9, 9, 9};
    ASSERT_TRUE(PlaneFromPointsAlt(plane, a, b, c));
    // (c − a) × (b − a) = (1, 0, 0) × (0, 1, 0) = (0, 0, 1).
    EXPECT_NEAR(plane[0], 0, 1e-6f);
    EXPECT_NEAR(plane[1], 0, 1e-6f);
    EXPECT_NEAR(plane[2], 1, 1e-6f);
    // The distance is normal · a = 2, as all three points have z = 2.
    EXPECT_NEAR(plane[3], 2, 1e-6f);

    // Here b − a is (1, 1, 1) and c − a is (3, 3, 3), so the cross product is exactly zero and the
    // comparisons below can be exact.
    const vec3_t d = {1, 1, 1}, e = {2, 2, 2}, f = {4, 4, 4};
    vec4_t collinear = {9, 9, 9, 9};
    EXPECT_FALSE(PlaneFromPointsAlt(collinear, d, e, f));
    EXPECT_EQ(collinear[0], 0.0f);
    EXPECT_EQ(collinear[1], 0.0f);
    EXPECT_EQ(collinear[2], 0.0f);
    // The preloaded 9 survives, which pins down that a failed call leaves the distance alone.
    EXPECT_EQ(collinear[3], 9.0f);
}

TEST(Plane, LineIntersection)
{
    const vec4_t plane = {0, 0, 1, 5};
    const vec3_t origin = {1, 2, 0};
    const vec3_t dir = {0, 0, 1};
    vec3_t out;
    PlaneLineIntersection(origin, dir, plane, out);
    EXPECT_NEAR(out[0], 1, 1e-6f);
    EXPECT_NEAR(out[1], 2, 1e-6f);
    EXPECT_NEAR(out[2], 5, 1e-6f);
}

TEST(Plane, ThreePlanesMeetInOnePoint)
{
    const vec4_t x = {2, 0, 0, 1}; // normals are normalised, distances are not rescaled
    const vec4_t y = {0, 1, 0, 2};
    const vec4_t z = {0, 0, 1, 3};
    vec3_t out;
    ASSERT_TRUE(PlanesGetIntersectionPoint(x, y, z, out));
    // Were the distance divided by the normal's length 2 as well, x would come out as 0.5.
    EXPECT_NEAR(out[0], 1, 1e-6f);
    EXPECT_NEAR(out[1], 2, 1e-6f);
    EXPECT_NEAR(out[2], 3, 1e-6f);

    const vec4_t parallel = {0, 2, 0, 7};
    // A nonzero value is planted so that the zero expected below must have been written by the
    // failing call.
    out[0] = 5;
    EXPECT_FALSE(PlanesGetIntersectionPoint(x, y, parallel, out));
    EXPECT_EQ(out[0], 0.0f);
    // A zero normal describes no plane at all and must be refused like a parallel pair.
    const vec4_t degenerate = {0, 0, 0, 1};
    EXPECT_FALSE(PlanesGetIntersectionPoint(x, y, degenerate, out));

    // Random planes through a known point meet there.
    std::mt19937 random(13);
    std::normal_distribution<float> gauss;
    for (int i = 0; i < 200; ++i) {
        const vec3_t point = {gauss(random), gauss(random), gauss(random)};
        vec4_t planes[3];
        for (vec4_t& p : planes) {
            for (int k = 0; k < 3; ++k)
                p[k] = gauss(random);
            const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            for (int k = 0; k < 3; ++k)
                p[k] /= length;
            // Taking the distance as normal · point puts the known point on the plane, whatever
            // the normal.
            p[3] = p[0] * point[0] + p[1] * point[1] + p[2] * point[2];
        }
        vec3_t normalCross = {planes[1][1] * planes[2][2] - planes[1][2] * planes[2][1],
            planes[1][2] * planes[2][0] - planes[1][0] * planes[2][2],
            planes[1][0] * planes[2][1] - planes[1][1] * planes[2][0]};
        // The triple product of three unit normals lies between -1 and 1 and nears 0 as they lose
        // independence, which magnifies rounding in the solved point.
        const float d = planes[0][0] * normalCross[0] + planes[0][1] * normalCross[1] + planes[0][2] * normalCross[2];
        if (std::fabs(d) < 0.2f)
            continue; // nearly parallel planes say little about accuracy
        ASSERT_TRUE(PlanesGetIntersectionPoint(planes[0], planes[1], planes[2], out)) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], point[k], 1e-4f) << i;
    }
}

TEST(Bounds, GrowIntersectAndMeasure)
{
    // The box starts as the origin alone, not as an empty box, so the origin stays inside: maxs[0]
    // remains 0 although the added point has x = -1.
    vec3_t mins = {0, 0, 0}, maxs = {0, 0, 0};
    const vec3_t p = {-1, 2, -3};
    AddPointToBounds(p, mins, maxs);
    EXPECT_EQ(mins[0], -1);
    EXPECT_EQ(mins[2], -3);
    EXPECT_EQ(maxs[1], 2);
    EXPECT_EQ(maxs[0], 0);

    const vec3_t mins2 = {-5, 0, 0}, maxs2 = {0, 0, 4};
    BoundsAdd(mins, maxs, mins2, maxs2);
    EXPECT_EQ(mins[0], -5);
    EXPECT_EQ(maxs[2], 4);
    EXPECT_EQ(mins[2], -3);

    EXPECT_FLOAT_EQ(BoundsMaxExtent(mins, maxs), 5);
    const vec3_t boxMins = {-3, -1, 0}, boxMaxs = {1, 4, 0};
    // The farthest corner takes the larger magnitude per axis, (3, 4, 0), and 9 + 16 gives a
    // radius of 5.
    EXPECT_FLOAT_EQ(RadiusFromBounds(boxMins, boxMaxs), 5);
}

TEST(Bounds, IntersectTable)
{
    const vec3_t mins = {0, 0, 0}, maxs = {1, 1, 1};
    struct Case {
        vec3_t mins;
        vec3_t maxs;
        bool intersects;
    };
    const Case kCases[] = {
        {{1, 0, 0}, {2, 1, 1}, true},    // shares a face
        {{1, 1, 1}, {2, 2, 2}, true},    // shares a corner
        {{0.5f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.6f}, true},
        {{1.01f, 0, 0}, {2, 1, 1}, false},
        {{0, 0, -2}, {1, 1, -0.01f}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mins[0] << "," << c.mins[1] << "," << c.mins[2]);
        // Both argument orders are tried because overlap is symmetric, and a comparison missing
        // for one side would show up in just one of them.
        EXPECT_EQ(BoundsIntersect(mins, maxs, c.mins, c.maxs), c.intersects);
        EXPECT_EQ(BoundsIntersect(c.mins, c.maxs, mins, maxs), c.intersects);
    }
}

} // namespace
