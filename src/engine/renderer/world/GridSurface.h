#pragma once

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/world/WorldVertex.h"

struct VBO_t;
struct IBO_t;

// The largest tessellated grid in either direction, and the largest control grid of a patch.
inline constexpr int kMaxGridSize = 65;
inline constexpr int kMaxPatchSize = 64;

// A tessellated patch: a regular grid of world vertices with a level-of-detail error per
// column and per row (999 marks one whose middle points lie on their chords). Patches with the
// same LoD sphere form one LoD group, whose grids are stitched and share their errors.
struct gridSurface_t {
    SurfaceType surfaceType; // Grid

    vec3_t bounds[2];
    vec3_t origin; // culling sphere
    float radius;

    vec3_t lodOrigin; // LoD sphere
    float lodRadius;
    int lodFixed; // 2 once its errors were shared
    int lodStitched; // 1 once its edges were offered for stitching

    int width, height;
    float* widthLodError; // [width]
    float* heightLodError; // [height]

    int numTriangles;
    srfTriangle_t* triangles;

    int numVerts; // width × height
    worldVertex_t* verts; // row by row: index = row × width + column

    // Where the world vertex buffer put the grid.
    int firstIndex;
    VBO_t* vbo;
    IBO_t* ibo;
};
