#pragma once

#include <gtest/gtest.h>

namespace RendererTest {

// Each of the three components within the tolerance.
inline void ExpectVector(const float* actual, const float* expected, float tolerance = 1e-6f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

inline void ExpectPoint(const float* actual, float x, float y, float z, float tolerance = 1e-4f)
{
    const float expected[3] = {x, y, z};
    ExpectVector(actual, expected, tolerance);
}

} // namespace RendererTest
