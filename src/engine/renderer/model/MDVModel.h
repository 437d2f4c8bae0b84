#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"
#include "engine/core/string/CString.h"

struct shader_t;
struct VBO_t;
struct IBO_t;
struct mdvModel_t;

// One level of detail of a vertex-animated model, as loaded from an MD3 file. Everything
// lives on the hunk.

struct mdvFrameInfo_t {
    vec3_t bounds[2]; // mins, maxs
    vec3_t localOrigin;
    float radius;
};

struct mdvTag_t {
    vec3_t origin;
    vec3_t axis[3];
};

struct mdvTagName_t {
    char name[MAX_QPATH];
};

struct mdvSurface_t {
    int surfaceType; // SurfaceType::MDV
    char name[MAX_QPATH]; // lower-cased, a final "_1" (or _ and any one character) cut
    shader_t* shader;
    int numVerts;
    vec3_t* positions; // numFrames × numVerts, frame-major
    vec3_t* normals;   // the same layout
    vec2_t* texCoords; // numVerts
    int numTriangles;
    int (*triangles)[3];
    mdvModel_t* model;
};

// A surface drawn from its buffers: every frame's positions and tangent frames, blended
// between two frames in the vertex shader.
struct srfVBOMDVMesh_t {
    int surfaceType; // SurfaceType::VBOMDVMesh
    mdvModel_t* mdvModel;
    mdvSurface_t* mdvSurface;
    uint32_t numIndexes;
    uint32_t numVerts;
    VBO_t* vbo;
    IBO_t* ibo;
};

struct mdvModel_t {
    int numFrames;
    mdvFrameInfo_t* frames;
    int numTags;
    mdvTag_t* tags; // numFrames × numTags, frame-major
    mdvTagName_t* tagNames; // numTags, from the first frame
    int numSurfaces;
    mdvSurface_t* surfaces;
    int numVBOSurfaces;
    srfVBOMDVMesh_t** vboSurfaces;
};
