#pragma once

#include "engine/core/math/MathTypes.h"

// Draws the overlays the r_show* settings ask for over a finished view, each leaving the world
// orientation and model-view matrix in place.
void RB_RenderDebugUtils();

// A debug quad of one colour (0 to 1, clamped) over four corners, two triangles (0, 1, 3) and
// (3, 1, 2), its tangent frame from the first three.
void Tess_AddQuadStampExt2(const vec3_t corners[4], const vec4_t color);

// The six faces of the box from position + mins to position + maxs, each a quad stamp.
void Tess_AddCube(const vec3_t position, const vec3_t mins, const vec3_t maxs, const vec4_t color);

// A debug tetrahedron of one colour (0 to 1, clamped): the base (c0, c1, c2) and the three
// sides to c3, as twelve vertexes of their own.
void Tess_AddTetrahedron(const vec3_t corners[4], const vec4_t color);
