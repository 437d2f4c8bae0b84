#pragma once

#include "engine/core/math/MathTypes.h"

struct viewParms_t;

// The view math of a scene's view, on the view record alone: orientation, projections,
// frustums, the unprojection and the shadow splits.

// The world as seen from the view: identity axes, the view origin, and the view matrix (the
// inverse of the viewer's transform turned to GL's eye convention: forward to -Z, left to
// -X, up to +Y).
void R_SetupViewOrientation(viewParms_t& view);

// The largest distance from the view origin to a corner of the view's visBounds.
[[nodiscard]] float R_FarthestVisBoundsCorner(const viewParms_t& view);

// The projection for GL's -1..1 clip depth; a zFar of 0 or less puts the far plane at
// infinity. Stores zNear and zFar.
void R_SetupViewProjection(viewParms_t& view, float zNear, float zFar);

// Frustum planes 0 to 4 of split 0 (left, right, bottom, top, near) from the fields of view,
// facing into the frustum.
void R_SetupViewFrustum(viewParms_t& view, float zNear);

// Window pixels (x, y) and depth 0..1 to world space, for a window of the given size.
void R_SetupUnprojection(viewParms_t& view, int windowWidth, int windowHeight);

// The shadow splits between the view's zNear and zFar: split i ends at d(i), which blends a
// logarithmic split (of weight w) with an even one; split 0 keeps the view's sides.
void R_SetupShadowSplits(viewParms_t& view, int splits, float weight);

// The motion-blur vector in the view's eye space, depth negated (towards the viewer) as the
// blur pass reads it.
void R_MotionBlurToEye(const viewParms_t& view, const vec3_t world, vec3_t eye);

// Whether the view can be set up at all: finite origin and axes, both fields of view in
// (0, 180) degrees.
[[nodiscard]] bool R_IsViewUsable(const vec3_t origin, const axis_t axis, float fovX, float fovY);
