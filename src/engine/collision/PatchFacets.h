#pragma once

#include "engine/core/math/MathTypes.h"

struct cSurfaceCollide_t;

// The facets of a patch of width × height control points (points[j × width + i] is column i
// of row j). Both sizes must be odd and within 3..129, and the subdivided grid must stay
// within 129 × 129 points; otherwise, and when a limit of the facets is exceeded, it drops
// (Sys::Drop). The record lives in the collision model's memory (CM_Alloc).
[[nodiscard]] const cSurfaceCollide_t* CM_GeneratePatchFacets(int width, int height, const vec3_t* points);
