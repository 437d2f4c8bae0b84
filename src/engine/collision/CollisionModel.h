#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

// The collision model of the loaded map. Every table lives in memory from CM_Alloc and every
// reference between tables (plane, side, brush, leaf, node and surface numbers) was checked
// against its table when the map loaded, so readers may follow them without further tests.

// A material record of the map, as stored in the file.
struct dshader_t {
    char shader[64];
    int32_t surfaceFlags;
    int32_t contentFlags;
};

struct cbrushside_t {
    const cplane_t* plane;
    int32_t surfaceFlags;
};

struct cNode_t {
    const cplane_t* plane;
    // A child of 0 or more is a node; a negative child c is leaf -1 - c.
    int32_t children[2];
};

// A leaf's brushes and surfaces are index ranges of cm.leafbrushes and cm.leafsurfaces.
struct cLeaf_t {
    int32_t cluster; // -1: no cluster (solid space)
    int32_t area; // -1: no area
    int32_t firstLeafBrush;
    int32_t numLeafBrushes;
    int32_t firstLeafSurface;
    int32_t numLeafSurfaces;
};

struct cmodel_t {
    vec3_t mins;
    vec3_t maxs;
    // For every model but the world (model 0): the model's brushes and surfaces, listed in
    // the leaf tables past the entries of the map's own leafs.
    cLeaf_t leaf;
};

struct cbrush_t {
    int32_t shaderNum;
    int32_t contents;
    vec3_t bounds[2]; // mins, maxs
    int32_t numsides;
    const cbrushside_t* sides;
};

struct cArea_t {
    int32_t floodnum;
    int32_t floodvalid; // the flood pass that last reached the area
};

enum class CollisionSurfaceType : int32_t {
    Patch = 2,
    TriangleSoup = 3,
};

// The facets of one patch or triangle soup (SurfaceCollide.h).
struct cSurfaceCollide_t;

struct cSurface_t {
    CollisionSurfaceType type;
    int32_t surfaceFlags;
    int32_t contents;
    const cSurfaceCollide_t* sc;
};

// Room past the map's own tables for the box hull, the brush the traces of boxes use.
inline constexpr int kBoxPlanes = 12;
inline constexpr int kBoxBrushSides = 6;
inline constexpr int kBoxBrushes = 1;
inline constexpr int kBoxLeafBrushes = 1;
inline constexpr int kBoxLeafs = 2;
// The contents of the box hull's brush (a body).
inline constexpr int32_t kBoxContents = 0x2000000;

// Areas are numbered 0..255, so the bits of every area fit this many bytes.
inline constexpr int kMaxMapAreas = 256;
inline constexpr int kMaxMapAreaBytes = kMaxMapAreas / 8;

struct clipMap_t {
    int32_t numShaders;
    dshader_t* shaders;

    int32_t numBrushSides;
    cbrushside_t* brushsides;

    int32_t numPlanes;
    cplane_t* planes;

    int32_t numNodes;
    cNode_t* nodes;

    int32_t numLeafs;
    cLeaf_t* leafs;

    int32_t numLeafBrushes;
    int32_t* leafbrushes;

    int32_t numLeafSurfaces;
    int32_t* leafsurfaces;

    int32_t numSubModels;
    cmodel_t* cmodels;

    int32_t numBrushes;
    cbrush_t* brushes;

    int32_t numClusters;
    int32_t clusterBytes;
    uint8_t* visibility; // numClusters rows of clusterBytes; one row of 0xFF when not vised
    bool vised;

    int32_t numEntityChars;
    char* entityString; // zero-terminated

    int32_t numAreas;
    cArea_t* areas;
    int32_t* areaPortals; // numAreas × numAreas open-portal counts, kept symmetric

    int32_t numSurfaces;
    cSurface_t** surfaces; // per map surface; null where it does not collide

    int32_t floodvalid; // the current flood pass
    bool perPolyCollision;
};

// Cleared to zero before each load and when the server shuts down.
extern clipMap_t cm;
