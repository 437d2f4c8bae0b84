#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/records/Transform.h"
#include "engine/renderer/view/SurfaceType.h"

struct VBO_t;
struct IBO_t;
struct shader_t;
struct IQModel_t;

inline constexpr char kIQMMagic[16] = "INTERQUAKEMODEL";
inline constexpr int kIQMVersion = 2;
inline constexpr int kIQMHeaderSize = 124;
inline constexpr uint32_t kIQMMaxFileSize = 16777216;
// More joints than a skeleton holds cannot be posed.
inline constexpr int kIQMMaxJoints = 256;

// One mesh of the file: a range of the model's vertices and triangles under one material.
struct srfIQModel_t {
    SurfaceType surfaceType; // IQM
    char* name; // null when the file gives none
    shader_t* shader;
    IQModel_t* data;
    int first_vertex, num_vertexes;
    int first_triangle, num_triangles;
    // Shared by all meshes of the model; null when the back end skins on the CPU.
    VBO_t* vbo;
    IBO_t* ibo;
};

struct IQAnim_t {
    int num_frames;
    int num_joints; // the model's
    int framerate;
    int flags; // bit 0: loops
    int* jointParents; // the model's
    transform_t* poses; // at the first frame, num_joints a frame; null without poses
    float* bounds; // 6 a frame from the first, null without per-frame bounds
    char* name;
    char* jointNames; // the model's
    IQModel_t* model; // whose bounds a skeleton takes when there are no per-frame bounds
};
inline constexpr int IQM_LOOP = 1;

// The whole model lives in one hunk block.
struct IQModel_t {
    int num_vertexes;
    int num_triangles;
    int num_frames;
    int num_surfaces;
    int num_joints;
    int num_anims;
    srfIQModel_t* surfaces;
    IQAnim_t* anims;
    vec3_t bounds[2];
    float internalScale; // positions were divided by it
    float* positions;
    float* normals;
    float* tangents;
    float* bitangents;
    float* texcoords;
    uint8_t* blendIndexes;
    uint8_t* blendWeights;
    uint8_t* colors;
    int* triangles;
    int* jointParents;
    transform_t* joints; // absolute bind pose
    char* jointNames; // one after another, each NUL-terminated
};
