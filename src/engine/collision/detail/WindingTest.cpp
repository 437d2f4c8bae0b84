#include "engine/collision/detail/Winding.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace Collision::detail;

TEST(Winding, SplitPointsLieOnANearlyAxialPlane)
{
    // Far from the origin, where the normal's small y component moves the plane by 0.7 units,
    // while its x component rounds to exactly -1.
    const vec3_t normal = {-1.0f, 0.000168f, 0};
    ASSERT_EQ(normal[0] / std::sqrt(normal[0] * normal[0] + normal[1] * normal[1]), -1.0f);
    const float dist = 136.17f;
    Winding w = AllocWinding(4);
    const float corners[4][2] = {{-200, -4300}, {-100, -4300}, {-100, -4100}, {-200, -4100}};
    for (int i = 0; i < 4; i++) {
        w->p[i][0] = corners[i][0];
        w->p[i][1] = corners[i][1];
        w->p[i][2] = 0;
    }
    w->numpoints = 4;
    ClipWinding(w, normal, dist);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->numpoints, 4);
    for (int i = 0; i < w->numpoints; i++) {
        SCOPED_TRACE(i);
        float d = w->p[i][0] * normal[0] + w->p[i][1] * normal[1] + w->p[i][2] * normal[2] - dist;
        EXPECT_GE(d, -0.01f); // in front of or on the plane: the part kept
        if (w->p[i][0] != -200) {
            EXPECT_NEAR(d, 0, 0.01f); // a split point
        }
    }
}

TEST(Winding, ClippingKeepsTheFrontAndCountsWindings)
{
    int active = CM_WindingStatistics().active;
    {
        const vec3_t up = {0, 0, 1};
        Winding w = BaseWindingForPlane(up, 8);
        EXPECT_EQ(CM_WindingStatistics().active, active + 1);
        const vec3_t east = {1, 0, 0};
        ClipWinding(w, east, 100); // keeps x > 100
        ASSERT_TRUE(w);
        vec3_t mins, maxs;
        WindingBounds(*w, mins, maxs);
        EXPECT_EQ(mins[0], 100);
        EXPECT_EQ(maxs[0], 65535);
        EXPECT_EQ(mins[2], 8);
        EXPECT_EQ(maxs[2], 8);
        const vec3_t west = {-1, 0, 0};
        ClipWinding(w, west, -50); // keeps x < 50: nothing
        EXPECT_FALSE(w);
        EXPECT_EQ(CM_WindingStatistics().active, active);
    }
    EXPECT_EQ(CM_WindingStatistics().active, active);
}

} // namespace
