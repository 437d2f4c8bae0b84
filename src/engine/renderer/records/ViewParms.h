#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/records/OrientationRecord.h"

// The frustum planes of one split, in the order left, right, bottom, top, near, far. The sides
// and the near plane face into the frustum; culls test only those five.
inline constexpr int kFrustumPlanes = 6;
inline constexpr int kFrustumCullPlanes = 5;
// Split 0 is the view itself; the sun's shadow splits follow (at most four).
inline constexpr int kMaxFrustums = 5;
// One entry per shader sort value, 0 to 23.
inline constexpr int kShaderSortValues = 24;

// The plane type of every frustum plane: not along an axis.
inline constexpr std::uint8_t kPlaneNonAxial = 3;

struct drawSurf_t;
struct interaction_t;

// One view of a scene. The renderer keeps the current one; the view commands carry copies.
struct viewParms_t {
    orientationRecord_t orientation; // the viewer
    orientationRecord_t world; // the world as seen from the viewer
    int materialViewIndex;
    vec3_t pvsOrigin; // the point whose leaf decides visibility
    int portalLevel; // 0 for a scene's main view, n through n nested portals
    bool portalViewsDrawn;
    // Mirror reflections along the chain of views: odd counts wind front faces clockwise.
    int mirrorCount;
    bool isMirror;
    int sceneNumber, frameCount, viewIndex;
    // Eye-space planes of a view seen through a portal: four sides, then the portal's own
    // plane, which becomes the near plane.
    cplane_t portalClipPlanes[5];
    int scissorX, scissorY, scissorWidth, scissorHeight;
    int viewportX, viewportY, viewportWidth, viewportHeight; // GL window pixels
    vec4_t viewportCorners[4]; // (x, y, 0, 1): lower left, lower right, upper right, upper left
    vec4_t colorGradingWeights;
    float fovX, fovY; // degrees
    matrix_t projectionMatrix;
    matrix_t projectionMatrixNonPortal; // kept from the scene's main view
    // Window pixels and depth 0..1 to world space.
    matrix_t unprojectionMatrix;
    // Entry i (1 up to the split count) is where shadow split i begins.
    float shadowSplitDistances[kMaxFrustums];
    cplane_t frustums[kMaxFrustums][kFrustumPlanes];
    vec3_t visBounds[2]; // of the visible world leaves
    float zNear, zFar;
    // This view's slice of the frame's draw surfaces, and where each sort value begins.
    int drawSurfaceCount;
    drawSurf_t* drawSurfaces;
    int firstDrawSurfOfSort[kShaderSortValues];
    int interactionCount;
    interaction_t* interactions;
};
