#pragma once

#include "engine/renderer/world/GridSurface.h"

// Tessellation of a patch's quadratic Bezier control grid into a grid surface. The work arrays
// are static and reused by every call, so all of this runs on one thread (the world loader's).

// The work arrays. The loader puts a patch's control points into input (row by row) before
// R_TessellatePatch; the grid, error tables and triangles are the scratch of tessellation and
// of stitching.
struct PatchWorkArrays {
    worldVertex_t grid[kMaxGridSize][kMaxGridSize]; // [row][column]
    float errorTable[2][kMaxGridSize]; // [0] per column, [1] per row
    srfTriangle_t triangles[2 * (kMaxGridSize - 1) * (kMaxGridSize - 1)];
    worldVertex_t input[kMaxPatchSize * kMaxPatchSize];
};
[[nodiscard]] PatchWorkArrays& R_PatchWorkArrays();

// The error of a column or row whose middle points lie on their chords.
inline constexpr float kFlatLodError = 999.0f;

// Tessellates the width × height control points in the input array into a new grid: heap
// blocks while r_stitchCurves is on (stitching may replace them), the hunk otherwise. The
// loader has checked the size: odd, 3 to 64 each way.
[[nodiscard]] gridSurface_t* R_TessellatePatch(int width, int height);

// A grid of the work grid's first width × height points, the first width and height entries of
// the error tables and numTriangles triangles; bounds and both spheres from its vertices.
[[nodiscard]] gridSurface_t* R_CreateGridSurface(int width, int height, const float errorTable[2][kMaxGridSize], int numTriangles);

// Frees a heap grid and its four arrays.
void R_FreeGridSurface(gridSurface_t* grid);

// The midpoint of position, texture and lightmap coordinates and colour (bytes averaged and
// truncated); the normal and tangent frame of out are left as they are.
void R_LerpWorldVertex(const worldVertex_t& a, const worldVertex_t& b, worldVertex_t& out);

// Two triangles per cell of the work grid, into the work triangles; returns their count.
[[nodiscard]] int R_MakeGridTriangles(int width, int height);

// Normals and packed tangent frames of every vertex of the work grid.
void R_MakeGridNormals(int width, int height);
