/*
 * Checks the frustum planes and corners, the culling answers, the entity bounds and the fog choice
 * against values worked out by hand. One simple projection serves the frustum and culling tests:
 * at depth d the view reaches d units to each side, so expected distances follow from the
 * coordinates. The culling fixture registers r_nocull and puts it back afterwards, because cvars
 * outlive a single test.
 */
#include "engine/renderer/view/Culling.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/renderer/testing/VectorExpect.h"

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/view/Frustum.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/view/FogVolume.h"

namespace {

using RendererTest::ExpectPoint;
using RendererTest::ExpectVector;

// A GL perspective projection with 90° each way, near 4 and far 100: at the world origin,
// looking down -Z, its planes are x = ±z, y = ±z, z = -4 and z = -100.
void Perspective(matrix_t m)
{
    const float near = 4.0f;
    const float far = 100.0f;
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0f;
    // 1 is the cotangent of half the 90° angle, so x and y pass through unscaled.
    m[0] = 1.0f;
    m[5] = 1.0f;
    // Column-major: m[10] is -104/96 and m[14] is -800/96. Row 3 plus row 2 then gives z -2.0833
    // and dist 8.3333, which is the near plane at 4 once normalised.
    m[10] = -(far + near) / (far - near);
    m[11] = -1.0f;
    m[14] = -2.0f * far * near / (far - near);
}

viewParms_t ViewDownMinusZ()
{
    viewParms_t view {};
    matrix_t m;
    Perspective(m);
    // Fills frustums[0] alone, the set that the culling functions read; the rest of the view stays
    // zero.
    R_SetupFrustumFromMatrix(view.frustums[0], m);
    return view;
}

orientationRecord_t Identity()
{
    orientationRecord_t orientation {};
    for (int i = 0; i < 3; ++i)
        orientation.axis[i][i] = 1.0f;
    return orientation;
}


TEST(Frustum, PlanesOfAPerspectiveMatrix)
{
    const viewParms_t view = ViewDownMinusZ();
    const float h = std::sqrt(0.5f);
    struct Expected {
        vec3_t normal;
        float dist;
        int signbits;
    };
    // Sign bit 0, 1 or 2 is set for a negative x, y or z. The right plane has negative x and z, so
    // 1 + 4 = 5; the top has negative y and z, so 2 + 4 = 6.
    const Expected expected[6] = {
        {{h, 0, -h}, 0, 4}, // left
        {{-h, 0, -h}, 0, 5}, // right
        {{0, h, -h}, 0, 4}, // bottom
        {{0, -h, -h}, 0, 6}, // top
        {{0, 0, -1}, 4, 4}, // near
        {{0, 0, 1}, -100, 0}, // far
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const cplane_t& plane = view.frustums[0][i];
        ExpectVector(plane.normal, expected[i].normal, 1e-6f);
        EXPECT_NEAR(plane.dist, expected[i].dist, 1e-4f);
        EXPECT_EQ(plane.type, kPlaneNonAxial);
        EXPECT_EQ(plane.signbits, expected[i].signbits);
    }
}

TEST(Frustum, CornersWhereTheSidesMeetTheCaps)
{
    const viewParms_t view = ViewDownMinusZ();
    vec3_t far[4];
    vec3_t near[4];
    R_CalcFrustumFarCorners(view.frustums[0], far);
    R_CalcFrustumNearCorners(view.frustums[0], near);
    // (left, top), (right, top), (right, bottom), (left, bottom)
    const vec3_t expectedFar[4] = {{-100, 100, -100}, {100, 100, -100}, {100, -100, -100}, {-100, -100, -100}};
    const vec3_t expectedNear[4] = {{-4, 4, -4}, {4, 4, -4}, {4, -4, -4}, {-4, -4, -4}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectVector(far[i], expectedFar[i], 1e-3f);
        ExpectVector(near[i], expectedNear[i], 1e-4f);
    }
}

class Culls : public testing::Test {
protected:
    void SetUp() override
    {
        // The cvar carries the Cheat flag, so cheats are allowed for the tests that change it.
        Cvar_Get("r_nocull", "0", Cvar::Cheat);
        Cvar::SetCheatsAllowed(true);
    }
    void TearDown() override
    {
        // Reset while cheats are still allowed, so that the next test starts with culling on.
        Cvar_Set("r_nocull", "0");
        Cvar::SetCheatsAllowed(false);
    }

    viewParms_t m_view = ViewDownMinusZ();
};

TEST_F(Culls, SpheresAgainstSidesAndNear)
{
    struct Case {
        const char* name;
        vec3_t centre;
        float radius;
        int expected;
    };
    // The side planes are at 45°. The centre at depth 50 is 50 * 0.7071 = 35.4 from each of them
    // and 46 from the near plane, so radius 10 fits and 60 does not. The centre at x = -60 is 10 *
    // 0.7071 = 7.07 behind the left plane, more than its radius of 5.
    const Case cases[] = {
        {"inside", {0, 0, -50}, 10, kCullInside},
        {"reaching past the sides", {0, 0, -50}, 60, kCullClip},
        {"across the near plane", {0, 0, -4}, 1, kCullClip},
        {"behind the viewer", {0, 0, 50}, 10, kCullOutside},
        {"left of the view", {-60, 0, -50}, 5, kCullOutside},
        {"beyond the far plane is not culled", {0, 0, -500}, 1, kCullInside},
    };
    const orientationRecord_t identity = Identity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(R_CullLocalSphere(m_view, identity, c.centre, c.radius), c.expected);
    }

    // The centre is in the orientation's frame: 100 units up its forward axis (world -Z).
    orientationRecord_t turned {};
    // Local x becomes world -Z, local y world X and local z world Y, so the point below lands at
    // (0, 0, -100).
    turned.axis[0][2] = -1.0f;
    turned.axis[1][0] = 1.0f;
    turned.axis[2][1] = 1.0f;
    const vec3_t ahead = {100, 0, 0};
    EXPECT_EQ(R_CullLocalSphere(m_view, turned, ahead, 10), kCullInside);
    // Unturned, the same point lies at x = 100 and depth 0, which is 70.7 behind the right plane.
    EXPECT_EQ(R_CullLocalSphere(m_view, identity, ahead, 10), kCullOutside);
}

TEST_F(Culls, BoxesAgainstSidesAndNear)
{
    struct Case {
        const char* name;
        vec3_t mins, maxs;
        int expected;
    };
    // The box behind the near plane crosses the side planes first and is rejected only at the near
    // one, where its front at z = -3 is still 1 short; it shows that a crossing does not settle
    // the answer. The box to the right has its best corner at x = 70, z = -60, 7.07 behind the
    // right plane.
    const Case cases[] = {
        {"inside", {-5, -5, -60}, {5, 5, -40}, kCullInside},
        {"across the left side", {-80, -5, -60}, {5, 5, -40}, kCullClip},
        {"across the near plane", {-1, -1, -10}, {1, 1, 0}, kCullClip},
        {"behind the near plane", {-1, -1, -3}, {1, 1, 10}, kCullOutside},
        {"right of the view", {70, -1, -60}, {80, 1, -50}, kCullOutside},
        {"beyond the far plane is not culled", {-1, -1, -900}, {1, 1, -800}, kCullInside},
    };
    const orientationRecord_t identity = Identity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vec3_t box[2] = {{c.mins[0], c.mins[1], c.mins[2]}, {c.maxs[0], c.maxs[1], c.maxs[2]}};
        EXPECT_EQ(R_CullWorldBox(m_view, box), c.expected);
        // With the identity orientation the local box is the world box, so both functions must
        // agree.
        EXPECT_EQ(R_CullEntityBox(m_view, identity, box), c.expected);
    }

    // A thin local box lying along forward: outside until the entity turns it down -Z.
    const vec3_t local[2] = {{40, -1, -1}, {60, 1, 1}};
    orientationRecord_t turned {};
    turned.axis[0][2] = -1.0f;
    turned.axis[1][0] = 1.0f;
    turned.axis[2][1] = 1.0f;
    // Here x runs from 40 to 60 at a depth of at most 1, behind the right plane. Turned, the box
    // spans z -60 to -40 with x and y within 1.
    EXPECT_EQ(R_CullEntityBox(m_view, identity, local), kCullOutside);
    EXPECT_EQ(R_CullEntityBox(m_view, turned, local), kCullInside);
}

TEST_F(Culls, NoCullAnswersClipped)
{
    Cvar_Set("r_nocull", "1");
    const orientationRecord_t identity = Identity();
    const vec3_t behind = {0, 0, 50};
    // One box that would be outside and one that would be inside: the switch overrides both
    // answers.
    const vec3_t box[2] = {{-1, -1, 10}, {1, 1, 20}};
    const vec3_t inside[2] = {{-1, -1, -60}, {1, 1, -50}};
    EXPECT_EQ(R_CullLocalSphere(m_view, identity, behind, 1), kCullClip);
    EXPECT_EQ(R_CullWorldBox(m_view, box), kCullClip);
    EXPECT_EQ(R_CullWorldBox(m_view, inside), kCullClip);
    EXPECT_EQ(R_CullEntityBox(m_view, identity, box), kCullClip);
}

TEST(EntityBounds, BoxOfTheRotatedCorners)
{
    // A quarter turn about Z at (10, 20, 30): local x runs along world y, local y along -x.
    orientationRecord_t orientation {};
    orientation.origin[0] = 10;
    orientation.origin[1] = 20;
    orientation.origin[2] = 30;
    orientation.axis[0][1] = 1;
    orientation.axis[1][0] = -1;
    orientation.axis[2][2] = 1;
    trRefEntity_t entity {};
    // The mins stay at zero, so the local box runs from (0, 0, 0) to (2, 1, 1).
    entity.localBounds[1][0] = 2;
    entity.localBounds[1][1] = 1;
    entity.localBounds[1][2] = 1;
    R_TransformEntityBounds(entity, orientation);
    // World x is 10 - local y, so 9 to 10, and world y is 20 + local x, so 20 to 22. These small
    // whole numbers are exact in float, hence the zero tolerance.
    const vec3_t mins = {9, 20, 30};
    const vec3_t maxs = {10, 22, 31};
    ExpectVector(entity.worldBounds[0], mins, 0);
    ExpectVector(entity.worldBounds[1], maxs, 0);

    // At 45° the box grows to hold the turned corners.
    const float h = std::sqrt(0.5f);
    orientation.axis[0][0] = h;
    orientation.axis[0][1] = h;
    orientation.axis[1][0] = -h;
    orientation.axis[1][1] = h;
    R_TransformEntityBounds(entity, orientation);
    // World x is 10 + h * (x - y), lowest at x = 0, y = 1 and highest at x = 2, y = 0; world y is
    // 20 + h * (x + y), at most 20 + 3h. The new minimum x of 9.29 lies above the earlier 9, so
    // this also shows that old bounds are replaced, not widened.
    const vec3_t mins45 = {10 - h, 20, 30};
    const vec3_t maxs45 = {10 + 2 * h, 20 + 3 * h, 31};
    ExpectVector(entity.worldBounds[0], mins45, 1e-5f);
    ExpectVector(entity.worldBounds[1], maxs45, 1e-5f);
}

TEST(FogForBox, FirstFogOverlappingStrictly)
{
    std::vector<fogVolume_t> fogs(3);
    // Fogs 1 and 2 share the region from 5 to 10 on all axes, where the lower number must win.
    // Entry 0 is left empty, as it stands for no fog.
    fogs[1] = {0, {{0, 0, 0}, {10, 10, 10}}};
    fogs[2] = {0, {{5, 5, 5}, {20, 20, 20}}};
    struct Case {
        const char* name;
        vec3_t mins, maxs;
        int expected;
    };
    // In the second case the box starts at x = 10 where fog 1 ends, and 10 < 10 fails, so the
    // search goes on to fog 2, which spans 5 to 20.
    const Case cases[] = {
        {"inside both takes the first", {6, 6, 6}, {7, 7, 7}, 1},
        {"touching the first only at its face", {10, 6, 6}, {12, 7, 7}, 2},
        {"touching on one axis is not enough", {1, 1, 10}, {2, 2, 12}, 0},
        {"outside all", {-5, -5, -5}, {-1, -1, -1}, 0},
        {"overlapping two axes only", {1, 1, 30}, {2, 2, 40}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vec3_t box[2] = {{c.mins[0], c.mins[1], c.mins[2]}, {c.maxs[0], c.maxs[1], c.maxs[2]}};
        EXPECT_EQ(R_FogForBox(true, fogs, box), c.expected);
        // Without a world model the answer is 0 wherever the box lies.
        EXPECT_EQ(R_FogForBox(false, fogs, box), 0);
    }
    const vec3_t box[2] = {{6, 6, 6}, {7, 7, 7}};
    // This box lies in both fogs, but the span holds entry 0 alone, so there is nothing to search.
    EXPECT_EQ(R_FogForBox(true, std::span(fogs).first(1), box), 0);
}

} // namespace
