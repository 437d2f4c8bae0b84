#pragma once

#include "engine/core/math/MathTypes.h"

struct gridSurface_t;

// centre = (mins + maxs) / 2, radius = distance from the centre to maxs.
void R_BoundsToSphere(const vec3_t bounds[2], vec3_t origin, float& radius);

// The culling sphere of a payload from its bounds.
void R_SetSurfaceCullInfo(gridSurface_t& grid);
