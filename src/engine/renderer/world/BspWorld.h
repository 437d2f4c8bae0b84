#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/math/MathTypes.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/view/FogVolume.h"
#include "engine/renderer/world/WorldSurface.h"

struct VBO_t;
struct IBO_t;

// Split planes keep the collision model's record: normal, distance, type, sign bits.
using worldPlane_t = cplane_t;

// A shader record of the file, copied unchanged.
struct dshader_t {
    char shader[MAX_QPATH];
    int surfaceFlags;
    int contentFlags;
};
static_assert(sizeof(dshader_t) == 72);

// A decision node (contents -1) or a leaf (contents 0). Nodes and leaves share one array, the
// decision nodes first; node 0 is the root.
struct bspTreeNode_t {
    int contents;
    int visCounts[5];
    vec3_t mins, maxs;
    bspTreeNode_t* parent;
    // decision nodes
    worldPlane_t* plane;
    bspTreeNode_t* children[2];
    // leaves
    int cluster;
    int area;
    int firstMarkSurface;
    int numMarkSurfaces;
};

struct bspSubmodel_t {
    vec3_t bounds[2];
    int numSurfaces;
    worldSurface_t* firstSurface;
};

inline constexpr int kMaxSkyNodes = 32;

// The loaded world. Every array lives on the hunk.
struct bspWorld_t {
    char name[MAX_QPATH];
    char baseName[MAX_QPATH];
    int dataSize;

    int numShaders;
    dshader_t* shaders;

    int numModels;
    bspSubmodel_t* models;

    int numPlanes;
    worldPlane_t* planes;

    int numNodes; // decision nodes plus leaves
    int numDecisionNodes;
    bspTreeNode_t* nodes;

    int numSkyNodes;
    bspTreeNode_t** skyNodes;

    VBO_t* vbo;
    IBO_t* ibo;

    int numSurfaces;
    worldSurface_t* surfaces;

    int numMarkSurfaces;
    worldSurface_t** markSurfaces;
    worldSurface_t** viewSurfaces;
    worldSurface_t* mergedSurfaces;

    int numFogs;
    fogVolume_t* fogs;
    int globalFog; // -1 none
    float globalFogColor[4]; // r, g, b, depthForOpaque

    vec3_t lightGridOrigin;
    vec3_t lightGridSize;
    vec3_t lightGridInverseSize;
    vec3_t lightGridGLOrigin;
    vec3_t lightGridGLScale;
    int lightGridBounds[3];
    void* lightGridData1;
    void* lightGridData2;
    int numLightGridPoints;

    int numClusters;
    int clusterBytes;
    const std::uint8_t* vis;
    std::uint8_t* visTwoStep;
    std::uint8_t* novis;

    char* entityString;
    const char* entityParsePoint;
};

// The one world record: filled by the world load, cleared at the start of each.
[[nodiscard]] bspWorld_t& R_WorldRecord();
