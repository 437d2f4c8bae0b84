#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/records/Transform.h"
#include "engine/renderer/view/SurfaceType.h"

struct VBO_t;
struct IBO_t;
struct shader_t;
struct md5Model_t;

inline constexpr int kMD5Version = 10;
inline constexpr int kMD5MaxVerts = 10000;
inline constexpr int kMD5MaxTriangles = 20000;
inline constexpr int kMD5MaxWeights = 4;

struct md5Bone_t {
    char name[MAX_QPATH];
    // Wider than a byte so that parents above 127 of a 256-bone skeleton keep their value.
    int16_t parentIndex; // -1 for a root
    vec3_t origin;
    quat_t rotation;
    transform_t joint; // the bind pose
};

struct md5Weight_t {
    uint8_t boneIndex;
    float boneWeight;
    vec3_t offset; // in the bone's space
};

struct md5Vertex_t {
    vec4_t position; // w 1; divided by the model's internalScale
    vec4_t tangent;
    vec4_t binormal;
    vec4_t normal;
    vec2_t texCoords;
    uint32_t firstWeight;
    uint32_t numWeights;
    uint32_t boneIndexes[kMD5MaxWeights];
    float boneWeights[kMD5MaxWeights];
};

struct md5Surface_t {
    SurfaceType surfaceType; // MD5
    char shader[MAX_QPATH];
    int shaderIndex; // 0 for a default shader
    int numVerts;
    md5Vertex_t* verts;
    int numTriangles;
    int32_t (*triangles)[3];
    int numWeights;
    md5Weight_t* weights;
    md5Model_t* model;
};

// One GPU-skinned pass over a mesh: its vertices all, a run of its triangles, and the palette
// of at most the GPU's bone count.
struct srfVBOMD5Mesh_t {
    SurfaceType surfaceType; // VBOMD5Mesh
    md5Model_t* md5Model;
    shader_t* shader;
    int skinIndex; // the mesh it was cut from
    int numBoneRemap;
    int boneRemap[256]; // model bone -> GPU slot
    int boneRemapInverse[256]; // GPU slot -> model bone
    uint32_t numIndexes;
    uint32_t numVerts;
    VBO_t* vbo;
    IBO_t* ibo;
};

struct md5Model_t {
    uint16_t numBones;
    md5Bone_t* bones;
    uint16_t numSurfaces;
    md5Surface_t* surfaces;
    uint16_t numVBOSurfaces;
    srfVBOMD5Mesh_t** vboSurfaces;
    vec3_t bounds[2];
    float internalScale;
};
