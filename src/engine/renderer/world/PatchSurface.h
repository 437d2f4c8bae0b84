#pragma once

#include <cstddef>
#include <span>

#include "engine/core/math/MathTypes.h"

struct worldSurface_t;
struct worldVertex_t;

// The fields of a patch's surface record (kind 2 of the surface lump) that the patch loader
// reads; shader, fog and lightmap are the world loader's, as for every kind.
struct PatchRecord {
    int firstVertex;
    int width; // control points
    int height;
    vec3_t bounds[2]; // the record's vectors 0 and 1
};

// The size of a vertex record of the vertex lump.
inline constexpr std::size_t kVertexRecordSize = 44;

// A vertex record (position, texture and lightmap coordinates, normal, colour; little-endian)
// as a world vertex with a zero tangent frame.
void R_ReadVertexRecord(std::span<const std::byte, kVertexRecordSize> record, worldVertex_t& out);

// Tessellates a patch into the surface's payload. Drops with "ParseMesh: bad size" for a width
// or height that is even, below 3 or above 64, and names the file when the control points do
// not lie inside the vertex lump.
void R_LoadPatchSurface(const char* fileName, const PatchRecord& record, std::span<const std::byte> vertexLump,
    worldSurface_t& surface);
