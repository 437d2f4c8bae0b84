/*
 * Checks when the view lock is taken, held and released, without any GL call. SetView writes
 * recognisable numbers into the global next frame, and Seen runs CullingViews and condenses two
 * views into eight floats. The order of the calls matters, because the lock persists in
 * materialSystem between them.
 */
#include "engine/renderer/material/MaterialSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A value of 1 gives plane normals starting with 1, distances of 1.5 and an origin z of 1.
void SetView(uint32_t view, float value)
{
    ViewFrame& frame = materialSystem.frames[materialSystem.nextFrame].viewFrames[view];
    for (cplane_t& plane : frame.frustum) {
        plane.normal[0] = value;
        plane.dist = value + 0.5f;
    }
    frame.origin[2] = value;
}

// The planes' first normal component and distance, the origin's z and the matrix's first
// element of views 0 and 1.
std::vector<float> Seen(bool lockPVS, float matrixValue)
{
    matrix_t matrix {};
    matrix[0] = matrixValue;
    MaterialSystem::CullingView views[kMaxViews];
    materialSystem.CullingViews(lockPVS, matrix, views);
    std::vector<float> seen;
    for (uint32_t view : {0u, 1u}) {
        // The normal comes from the first plane and the distance from the last, so both ends of
        // the frustum copy are checked.
        seen.insert(seen.end(), {views[view].frustum[0][0], views[view].frustum[5][3], views[view].origin[2],
                                    views[view].viewMatrix[0]});
    }
    return seen;
}

TEST(GpuCulling, LockingTheViewsKeepsThoseOfThePassThatFoundTheLockSet)
{
    SetView(0, 1.0f);
    SetView(1, 2.0f);
    EXPECT_EQ(Seen(false, 10.0f), (std::vector<float> {1.0f, 1.5f, 1.0f, 10.0f, 2.0f, 2.5f, 2.0f, 10.0f}));
    EXPECT_EQ(Seen(true, 20.0f), (std::vector<float> {1.0f, 1.5f, 1.0f, 20.0f, 2.0f, 2.5f, 2.0f, 20.0f}));
    SetView(0, 3.0f);
    SetView(1, 4.0f);
    // Neither the new frame values 3 and 4 nor matrix value 30 shows: the result repeats the pass
    // that took the lock.
    EXPECT_EQ(Seen(true, 30.0f), (std::vector<float> {1.0f, 1.5f, 1.0f, 20.0f, 2.0f, 2.5f, 2.0f, 20.0f}))
        << "locked";
    EXPECT_EQ(Seen(false, 40.0f), (std::vector<float> {3.0f, 3.5f, 3.0f, 40.0f, 4.0f, 4.5f, 4.0f, 40.0f}))
        << "unlocked";
    EXPECT_FALSE(materialSystem.frameLocked);
    // Clears the frame in the global materialSystem so that later tests do not see these views.
    materialSystem.frames[materialSystem.nextFrame] = {};
}

} // namespace
