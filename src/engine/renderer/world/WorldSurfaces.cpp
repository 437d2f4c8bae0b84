#include "engine/renderer/world/WorldSurfaces.h"

#include <cstdint>
#include <span>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/PatchGrid.h"
#include "engine/renderer/world/PatchSurface.h"
#include "engine/renderer/world/WorldLoad.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/world/detail/MapFile.h"

namespace {

using Renderer::detail::MapFile;
using Renderer::detail::ReadFloats;
using Renderer::detail::ReadInt32;

constexpr std::size_t kSurfaceRecord = 104;
constexpr std::size_t kIndexRecord = 4;
constexpr std::size_t kFogRecord = 72;

// The payload of every surface that is not drawn (yet).
SurfaceType skipSurface = SurfaceType::Skip;

enum class FileSurfaceKind : int { Planar = 1, Patch = 2, TriangleSoup = 3, Flare = 4, Foliage = 5 };

struct Counts {
    int faces = 0;
    int meshes = 0;
    int trisurfs = 0;
    int flares = 0;
    int foliages = 0;
};

struct Lumps {
    std::span<const std::byte> surfaces;
    std::span<const std::byte> vertices;
    std::span<const std::byte> indices;
    std::int64_t fogRecords;
};

bool InRange(std::int64_t first, std::int64_t count, std::int64_t size)
{
    return first >= 0 && count >= 0 && first + count <= size;
}

void LoadCommonFields(const MapFile& file, const Lumps& lumps, const std::byte* record, bool takesLightmap, worldSurface_t& surface)
{
    const int fog = ReadInt32(record + 4);
    if (fog < -1 || fog >= lumps.fogRecords)
        Sys::Drop("LoadMap: surface fog %d out of range in %s", fog, file.Name());
    surface.fogIndex = static_cast<std::int16_t>(fog + 1);

    shader_t* shader = ShaderForShaderNum(ReadInt32(record));
    if (Cvar_VariableValueOr("r_singleShader", 0.0f) != 0.0f && !shader->hasSkyParms)
        shader = R_ShaderTable().defaultShader;
    surface.shader = shader;

    const WorldState& state = R_WorldState();
    surface.lightmapNum = -1;
    if (takesLightmap && (state.worldHasLightmaps || state.worldHasDeluxeMaps)) {
        surface.lightmapNum = static_cast<std::int16_t>(ReadInt32(record + 28));
        // Lightmaps and deluxe maps alternate in the numbering.
        if (state.worldHasDeluxeMaps && surface.lightmapNum > 1)
            surface.lightmapNum = static_cast<std::int16_t>(surface.lightmapNum >> 1);
    }
    surface.data = &skipSurface;
}

// Vertices and indices of a face or triangle soup must lie in their lumps.
void CheckRanges(const MapFile& file, const Lumps& lumps, const std::byte* record, int surfaceNum)
{
    if (!InRange(ReadInt32(record + 12), ReadInt32(record + 16), static_cast<std::int64_t>(lumps.vertices.size() / kVertexRecordSize))
        || !InRange(ReadInt32(record + 20), ReadInt32(record + 24), static_cast<std::int64_t>(lumps.indices.size() / kIndexRecord)))
        Sys::Drop("LoadMap: surface %d has vertices or indices out of range in %s", surfaceNum, file.Name());
}

void LoadSurface(const MapFile& file, const Lumps& lumps, int i, worldSurface_t& surface, Counts& counts)
{
    const std::byte* record = lumps.surfaces.data() + kSurfaceRecord * static_cast<std::size_t>(i);
    const int kind = ReadInt32(record + 8);
    if (kind < 1 || kind > 5)
        Sys::Drop("Bad surfaceType");
    switch (static_cast<FileSurfaceKind>(kind)) {
    case FileSurfaceKind::Planar:
        LoadCommonFields(file, lumps, record, true, surface);
        CheckRanges(file, lumps, record, i);
        counts.faces++;
        return;
    case FileSurfaceKind::Patch: {
        LoadCommonFields(file, lumps, record, true, surface);
        PatchRecord patch {ReadInt32(record + 12), ReadInt32(record + 96), ReadInt32(record + 100), {}};
        ReadFloats(record + 60, patch.bounds[0], 3);
        ReadFloats(record + 72, patch.bounds[1], 3);
        R_LoadPatchSurface(file.Name(), patch, lumps.vertices, surface);
        counts.meshes++;
        return;
    }
    case FileSurfaceKind::TriangleSoup:
        LoadCommonFields(file, lumps, record, false, surface);
        CheckRanges(file, lumps, record, i);
        counts.trisurfs++;
        return;
    case FileSurfaceKind::Flare:
        LoadCommonFields(file, lumps, record, false, surface);
        counts.flares++;
        return;
    case FileSurfaceKind::Foliage:
        LoadCommonFields(file, lumps, record, false, surface);
        CheckRanges(file, lumps, record, i);
        counts.foliages++;
        return;
    }
}

// Grids of stitched worlds are heap blocks until the stitching pass moves them to the hunk;
// a load that drops before then must not keep them.
void FreeHeapGrids(std::span<worldSurface_t> surfaces)
{
    if (Cvar_VariableValueOr("r_stitchCurves", 1.0f) == 0.0f)
        return;
    for (worldSurface_t& surface : surfaces) {
        if (surface.data && *surface.data == SurfaceType::Grid) {
            R_FreeGridSurface(reinterpret_cast<gridSurface_t*>(surface.data));
            surface.data = &skipSurface;
        }
    }
}

} // namespace

void R_LoadWorldSurfaces(const MapFile& file, bspWorld_t& world)
{
    Lumps lumps {
        file.Lump(Renderer::detail::kSurfacesLump, kSurfaceRecord),
        file.Lump(Renderer::detail::kVerticesLump, kVertexRecordSize),
        file.Lump(Renderer::detail::kIndicesLump, kIndexRecord),
        static_cast<std::int64_t>(file.Lump(Renderer::detail::kFogsLump, kFogRecord).size() / kFogRecord),
    };
    world.numSurfaces = static_cast<int>(lumps.surfaces.size() / kSurfaceRecord);
    world.surfaces = static_cast<worldSurface_t*>(Hunk_Alloc(static_cast<int>(sizeof(worldSurface_t)) * world.numSurfaces, 0));
    const std::span<worldSurface_t> surfaces(world.surfaces, static_cast<std::size_t>(world.numSurfaces));

    Counts counts;
    try {
        for (int i = 0; i < world.numSurfaces; ++i)
            LoadSurface(file, lumps, i, world.surfaces[i], counts);
    } catch (const Sys::DropErr&) {
        FreeHeapGrids(surfaces);
        throw;
    }
    if (Log::DefaultLogger().Admits(Log::Level::DEBUG))
        Log::DefaultLogger().Debug("...loaded %d faces, %i meshes, %i trisurfs, %i flares %i foliages", counts.faces,
            counts.meshes, counts.trisurfs, counts.flares, counts.foliages);
}
