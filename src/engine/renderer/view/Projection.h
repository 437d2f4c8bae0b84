#pragma once

#include "engine/core/math/MathTypes.h"

struct viewParms_t;

// How much of the view's height a sphere of the radius at the world point covers, in 0 to 1;
// 0 for a point not in front of the viewer.
[[nodiscard]] float R_ProjectedSphereSize(const viewParms_t& view, float radius, const vec3_t point);

// eye = model-view × (point, 1); clip = projection × eye.
void R_TransformModelToClip(const vec3_t point, const matrix_t modelView, const matrix_t projection, vec4_t eye, vec4_t clip);

// Normalised device coordinates (depth in 0 to 1) and window coordinates in the view's
// viewport; window x and y become whole pixels as truncate(value + 0.5), so -0.6 gives 0.
void R_TransformClipToWindow(const vec4_t clip, const viewParms_t& view, vec4_t normalized, vec4_t window);
