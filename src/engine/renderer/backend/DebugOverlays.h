#pragma once

#include "engine/core/math/MathTypes.h"

// Draws the overlays the r_show* settings ask for over a finished view, each leaving the world
// orientation and model-view matrix in place.
void RB_RenderDebugUtils();

// A debug tetrahedron of one colour (0 to 1, clamped): the base (c0, c1, c2) and the three
// sides to c3, as twelve vertexes of their own.
void Tess_AddTetrahedron(const vec3_t corners[4], const vec4_t color);
