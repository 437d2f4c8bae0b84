#pragma once

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/world/WorldVertex.h"

struct VBO_t;
struct IBO_t;

// The payloads of planar faces, triangle soups and flares, as the world loader fills them.
// Where the world vertex buffer put a face or soup: its first index there and the buffers,
// null while it is in none.

struct faceSurface_t {
    SurfaceType surfaceType; // Face
    vec3_t bounds[2];
    vec3_t origin; // bounding sphere
    float radius;
    cplane_t plane;
    int numTriangles;
    srfTriangle_t* triangles;
    int numVerts;
    worldVertex_t* verts;
    int firstIndex;
    VBO_t* vbo;
    IBO_t* ibo;
};

struct triSurface_t {
    SurfaceType surfaceType; // Triangles
    vec3_t bounds[2];
    vec3_t origin;
    float radius;
    int numTriangles;
    srfTriangle_t* triangles;
    int numVerts;
    worldVertex_t* verts;
    int firstIndex;
    VBO_t* vbo;
    IBO_t* ibo;
};

struct flareSurface_t {
    SurfaceType surfaceType; // Flare
    vec3_t origin;
    vec3_t normal;
    vec3_t color;
};
