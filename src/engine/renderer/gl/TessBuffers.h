#pragma once

#include <GL/glew.h>

#include <cstdint>

// The tessellator's two dynamic buffers that every batch streams into: a persistent ring
// of four fenced segments where the driver maps buffers persistently, a mapped buffer
// orphaned when full where it only maps, sub-data uploads of the CPU arrays otherwise.

struct VBO_t;
struct IBO_t;

inline constexpr int kTessMaxVertexes = 10000;
inline constexpr int kTessMaxIndexes = 60000;
inline constexpr int kMappedVertexes = 104857;
inline constexpr int kMappedIndexes = 1048576;
// A persistent ring holds this many segments, each fenced before it is written again.
inline constexpr int kRingSegments = 4;

struct persistentRing_t {
    uint8_t* base;
    int elementSize;
    int segmentElements;
    int segment;
    GLsync fences[kRingSegments];
};

// The two rings; unused without persistent mapping.
struct TessRings {
    persistentRing_t vertexes;
    persistentRing_t indexes;
};
extern TessRings tessRings;

// Whether the dynamic buffers are mapped, and whether through the ring.
[[nodiscard]] bool R_MappedBuffers();
[[nodiscard]] bool R_PersistentRing();

VBO_t* R_CreateDynamicVBO(int numVertexes);
IBO_t* R_CreateDynamicIBO(int numIndexes);

// The CPU arrays, at renderer start and shut-down.
void Tess_AllocateArrays();
void Tess_FreeArrays();

// Points the tessellator at memory to write the next batch into.
void Tess_MapVBOs(bool forceCPU);
// Makes the batch just written available to GL and sets its base vertex and base index.
void Tess_UpdateVBOs();

// Unmaps the ring or the mapped buffers and deletes the remaining fences.
void Tess_UnmapVBOs();
