#pragma once

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/view/OrientationRecord.h"

// The frustum planes of one split, in the order left, right, bottom, top, near, far. The sides
// and the near plane face into the frustum; culls test only those five.
inline constexpr int kFrustumPlanes = 6;
inline constexpr int kFrustumCullPlanes = 5;
// Split 0 is the view itself; the sun's shadow splits follow (at most four).
inline constexpr int kMaxFrustums = 5;

// The plane type of every frustum plane: not along an axis.
inline constexpr std::uint8_t kPlaneNonAxial = 3;

// One view of a scene.
struct viewParms_t {
    orientationRecord_t orientation; // the viewer
    orientationRecord_t world; // the world as seen from the viewer
    int viewportX, viewportY, viewportWidth, viewportHeight; // GL window pixels
    matrix_t projectionMatrix;
    cplane_t frustums[kMaxFrustums][kFrustumPlanes];
};
