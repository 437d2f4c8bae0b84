#include "engine/renderer/world/WorldVertexBuffer.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/os/Clock.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/SurfaceCullInfo.h"
#include "engine/renderer/world/WorldPayloads.h"

namespace {

// Calls fn with the payload of a face, grid or soup; false for any other kind.
template <typename Fn>
bool WithMesh(const worldSurface_t& surface, Fn&& fn)
{
    const SurfaceType kind = *surface.data;
    if (kind == SurfaceType::Face)
        fn(*reinterpret_cast<faceSurface_t*>(surface.data));
    else if (kind == SurfaceType::Grid)
        fn(*reinterpret_cast<gridSurface_t*>(surface.data));
    else if (kind == SurfaceType::Triangles)
        fn(*reinterpret_cast<triSurface_t*>(surface.data));
    else
        return false;
    return true;
}

bool IsMeshKind(const worldSurface_t& surface)
{
    return WithMesh(surface, [](auto&) {});
}

// Portals and autosprites are rebuilt on the CPU each frame, so they keep their own arrays.
bool TakesPart(const worldSurface_t& surface)
{
    return IsMeshKind(surface) && !surface.shader->hasPortal && surface.shader->autoSpriteMode == 0;
}

// Which surfaces take part, by index; looked up instead of reading payloads and shaders
// again for every leaf that lists a surface.
using Participants = std::vector<bool>;

bool JoinsGroup(const worldSurface_t& first, const worldSurface_t& other, bool otherTakesPart)
{
    // The same shader as a taking-part surface: of a taking-part kind is enough.
    return other.viewCount == -1 && other.shader == first.shader && other.fogIndex == first.fogIndex
        && other.lightmapNum == first.lightmapNum && otherTakesPart;
}

// The scratch fields while the buffers are built: viewCount the merge group (the index of its
// first surface, -1 none), lightCount the position in the leaf's list, lightBits the leaf.
void FormMergeGroups(bspWorld_t& world, const Participants& takesPart)
{
    const auto participates = [&](const worldSurface_t* surface) { return takesPart[static_cast<std::size_t>(surface - world.surfaces)]; };
    for (int leaf = 0; leaf < world.numNodes - world.numDecisionNodes; ++leaf) {
        const bspTreeNode_t& node = world.nodes[world.numDecisionNodes + leaf];
        worldSurface_t** list = world.markSurfaces + node.firstMarkSurface;
        for (int j = 0; j < node.numMarkSurfaces; ++j) {
            worldSurface_t& first = *list[j];
            if (first.viewCount != -1 || !participates(&first))
                continue;
            const int group = static_cast<int>(&first - world.surfaces);
            first.lightCount = j;
            first.lightBits = leaf;
            first.viewCount = group;
            bool joined = false;
            for (int k = j + 1; k < node.numMarkSurfaces; ++k) {
                worldSurface_t& other = *list[k];
                if (!JoinsGroup(first, other, participates(&other)))
                    continue;
                other.lightCount = k;
                other.lightBits = leaf;
                other.viewCount = group;
                joined = true;
            }
            if (!joined) {
                first.viewCount = -1;
                first.lightCount = -1;
            }
        }
    }
}

struct MeshRange {
    int numTriangles = 0;
    int numVerts = 0;
    vec3_t bounds[2] = {{99999.0f, 99999.0f, 99999.0f}, {-99999.0f, -99999.0f, -99999.0f}};
};

// The buffer's streams, each with where it lies in a payload vertex (the surface and lightmap
// coordinates are one stream of four).
struct WorldStream {
    vertexAttributeSpec_t spec;
    std::size_t offset;
};
constexpr int kVertexStride = sizeof(worldVertex_t);
const WorldStream kWorldStreams[] = {
    {{ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, nullptr, 3, kVertexStride, 0}, offsetof(worldVertex_t, xyz)},
    {{ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, nullptr, 4, kVertexStride, 0}, offsetof(worldVertex_t, st)},
    {{ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, nullptr, 4, kVertexStride, ATTR_OPTION_NORMALIZE},
        offsetof(worldVertex_t, qtangent)},
    {{ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, nullptr, 4, kVertexStride, ATTR_OPTION_NORMALIZE},
        offsetof(worldVertex_t, color)},
};

// The vertex bytes are written in the buffer's interleaved layout straight from each surface's
// payload: a copy into one concatenated array first, converted stream by stream afterwards,
// cost more than the upload. They and the index array are temporary hunk blocks, released once
// the buffers hold them.
void FillBuffers(bspWorld_t& world, const std::vector<worldSurface_t*>& sorted, const MeshRange& total)
{
    vertexAttributeSpec_t specs[std::size(kWorldStreams)];
    for (std::size_t i = 0; i < std::size(kWorldStreams); ++i)
        specs[i] = kWorldStreams[i].spec;
    world.vbo = R_LayOutStaticVBO("staticWorld_VBO", std::begin(specs), std::end(specs), total.numVerts);
    const uint32_t stride = world.vbo->attribs[ATTR_INDEX_POSITION].stride;
    auto* vertexBytes = static_cast<uint8_t*>(Hunk_AllocateTempMemory(static_cast<int>(world.vbo->vertexesSize)));
    auto* triangles = static_cast<uint32_t(*)[3]>(Hunk_AllocateTempMemory(static_cast<int>(sizeof(uint32_t[3])) * total.numTriangles));
    int numVerts = 0;
    int numTriangles = 0;
    for (const worldSurface_t* surface : sorted) {
        WithMesh(*surface, [&](auto& mesh) {
            mesh.firstIndex = numTriangles * 3;
            const auto base = static_cast<uint32_t>(numVerts);
            for (int i = 0; i < mesh.numTriangles; ++i) {
                for (int k = 0; k < 3; ++k)
                    triangles[numTriangles + i][k] = base + static_cast<uint32_t>(mesh.triangles[i].indexes[k]);
            }
            uint8_t* out = vertexBytes + static_cast<std::size_t>(numVerts) * stride;
            for (const WorldStream& stream : kWorldStreams) {
                vertexAttributeSpec_t source = stream.spec;
                source.begin = reinterpret_cast<const uint8_t*>(mesh.verts) + stream.offset;
                const vboAttributeLayout_t& layout = world.vbo->attribs[source.attrIndex];
                R_CopyVertexAttribute(layout, source, static_cast<uint32_t>(mesh.numVerts), out + layout.ofs);
            }
            numTriangles += mesh.numTriangles;
            numVerts += mesh.numVerts;
        });
    }

    R_UploadStaticVBO(world.vbo, vertexBytes);
    world.ibo = R_CreateStaticTriangleIBO("staticWorld_IBO", total.numTriangles, triangles);
    Hunk_FreeTempMemory(triangles);
    Hunk_FreeTempMemory(vertexBytes);
}

// Replaces each leaf's view entries of a group by one surface drawing the group's whole
// index range; the members are consecutive in the sorted order.
void MergeLeafSurfaces(bspWorld_t& world, const std::vector<worldSurface_t*>& sorted)
{
    int numMerged = 0;
    int numUnmerged = 0;
    int lastGroup = -1;
    for (const worldSurface_t* surface : sorted) {
        if (surface->viewCount == -1) {
            numUnmerged++;
            continue;
        }
        if (surface->viewCount != lastGroup)
            numMerged++;
        lastGroup = surface->viewCount;
    }

    world.mergedSurfaces = static_cast<worldSurface_t*>(Hunk_Alloc(static_cast<int>(sizeof(worldSurface_t)) * numMerged, 0));
    // The merged surface of each group, by the index of the group's first surface.
    std::vector<worldSurface_t*> mergedOfGroup(static_cast<std::size_t>(world.numSurfaces), nullptr);
    int made = 0;
    for (std::size_t begin = 0; begin < sorted.size();) {
        const int group = sorted[begin]->viewCount;
        std::size_t end = begin + 1;
        while (end < sorted.size() && group != -1 && sorted[end]->viewCount == group)
            end++;
        if (group == -1) {
            begin = end;
            continue;
        }
        MeshRange range;
        uint32_t firstIndex = 0;
        for (std::size_t i = begin; i < end; ++i) {
            WithMesh(*sorted[i], [&](const auto& mesh) {
                if (i == begin)
                    firstIndex = static_cast<uint32_t>(mesh.firstIndex);
                range.numTriangles += mesh.numTriangles;
                range.numVerts += mesh.numVerts;
                BoundsAdd(range.bounds[0], range.bounds[1], mesh.bounds[0], mesh.bounds[1]);
            });
        }
        const worldSurface_t& first = *sorted[begin];
        begin = end;
        if (range.numTriangles == 0 || range.numVerts == 0)
            continue;

        auto* mesh = static_cast<vboMeshSurface_t*>(Hunk_Alloc(sizeof(vboMeshSurface_t), 0));
        mesh->surfaceType = SF_VBO_MESH;
        mesh->numIndexes = static_cast<uint32_t>(range.numTriangles) * 3;
        mesh->numVerts = static_cast<uint32_t>(range.numVerts);
        mesh->firstIndex = firstIndex;
        mesh->shader = first.shader;
        mesh->lightmapNum = first.lightmapNum;
        mesh->fogIndex = first.fogIndex;
        mesh->vbo = world.vbo;
        mesh->ibo = world.ibo;
        std::memcpy(mesh->bounds, range.bounds, sizeof(range.bounds));
        R_BoundsToSphere(mesh->bounds, mesh->origin, mesh->radius);

        worldSurface_t& merged = world.mergedSurfaces[made++];
        merged.data = reinterpret_cast<SurfaceType*>(&mesh->surfaceType);
        merged.shader = first.shader;
        merged.fogIndex = first.fogIndex;
        merged.lightmapNum = first.lightmapNum;
        merged.viewCount = -1;
        merged.lightCount = -1;
        mergedOfGroup[static_cast<std::size_t>(group)] = &merged;
    }

    for (int i = 0; i < world.numMarkSurfaces; ++i) {
        const worldSurface_t& surface = *world.viewSurfaces[i];
        // Only taking-part surfaces have a group; merged surfaces already placed have none.
        if (surface.viewCount < 0)
            continue;
        if (worldSurface_t* merged = mergedOfGroup[static_cast<std::size_t>(surface.viewCount)])
            world.viewSurfaces[i] = merged;
    }
    Log::DefaultLogger().Debug("Processed %d surfaces into %d merged, %d unmerged", static_cast<int>(sorted.size()), numMerged, numUnmerged);
}

// The buffer order as one value, so that sorting reads no surface.
struct SortKey {
    std::uintptr_t shader;
    int lightmapNum;
    int fogIndex;
    int leaf;
    int position;
    auto operator<=>(const SortKey&) const = default;
};

SortKey KeyOf(const worldSurface_t& surface)
{
    return {reinterpret_cast<std::uintptr_t>(surface.shader), surface.lightmapNum, surface.fogIndex, surface.lightBits, surface.lightCount};
}

void SortForTheBuffers(std::vector<worldSurface_t*>& surfaces)
{
    std::vector<std::pair<SortKey, worldSurface_t*>> keyed;
    keyed.reserve(surfaces.size());
    for (worldSurface_t* surface : surfaces)
        keyed.emplace_back(KeyOf(*surface), surface);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        surfaces[i] = keyed[i].second;
}

} // namespace

int R_CompareWorldSurfaces(const worldSurface_t* a, const worldSurface_t* b)
{
    const SortKey x = KeyOf(*a);
    const SortKey y = KeyOf(*b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

void R_CreateWorldVBO()
{
    const int start = Sys::Milliseconds();
    bspWorld_t& world = R_WorldRecord();
    const std::span<worldSurface_t> surfaces(world.surfaces, static_cast<std::size_t>(world.numSurfaces));

    std::int64_t numVerts = 0;
    std::int64_t numTriangles = 0;
    std::vector<worldSurface_t*> sorted;
    Participants takesPart(surfaces.size());
    for (worldSurface_t& surface : surfaces) {
        if (!TakesPart(surface))
            continue;
        takesPart[static_cast<std::size_t>(&surface - world.surfaces)] = true;
        WithMesh(surface, [&](const auto& mesh) {
            numTriangles += mesh.numTriangles;
            numVerts += mesh.numVerts;
        });
        sorted.push_back(&surface);
    }
    if (numVerts == 0 || numTriangles == 0 || sorted.empty())
        return;
    // Surfaces may share the file's vertices, so their sum is not bounded by the file.
    if (numVerts * static_cast<std::int64_t>(sizeof(worldVertex_t)) > 0x7fffffff || numTriangles * 12 > 0x7fffffff)
        Sys::Drop("R_CreateWorldVBO: %s has too many vertices for one buffer", world.name);
    MeshRange total;
    total.numVerts = static_cast<int>(numVerts);
    total.numTriangles = static_cast<int>(numTriangles);

    for (worldSurface_t& surface : surfaces) {
        surface.viewCount = -1;
        surface.lightCount = -1;
        surface.lightBits = 0;
    }
    FormMergeGroups(world, takesPart);
    SortForTheBuffers(sorted);

    Log::DefaultLogger().Debug("...calculating world VBO ( %i verts %i tris )", total.numVerts, total.numTriangles);
    FillBuffers(world, sorted, total);
    if (Cvar_VariableValueOr("r_mergeLeafSurfaces", 1.0f) != 0.0f)
        MergeLeafSurfaces(world, sorted);
    Log::DefaultLogger().Debug("world VBO calculation time = %5.2f seconds", (Sys::Milliseconds() - start) * 0.001);

    for (worldSurface_t* surface : sorted) {
        WithMesh(*surface, [&](auto& mesh) {
            mesh.vbo = world.vbo;
            mesh.ibo = world.ibo;
        });
        surface->viewCount = -1;
        surface->lightCount = -1;
        surface->lightBits = 0;
    }
}
