/*
 * Turns the surface records of a map file into world surfaces, each pointing at a payload that
 * begins with its SurfaceType. R_LoadWorldSurfaces walks the records and LoadSurface branches on
 * their kind. LoadCommonFields runs first for each kind: it checks the shader number that IsNoDraw
 * then uses as an index, and sets the skip payload that a later step may replace. Faces and soups
 * share LoadMesh, while patches go to R_LoadPatchSurface. The world record's shaders and the
 * lightmap flags of the world state must be in place beforehand. Bad records end the load through
 * Sys::Drop.
 */
#include "engine/renderer/world/WorldSurfaces.h"

#include <cstdint>
#include <span>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/VectorInline.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/renderer/view/TangentSpace.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/PatchGrid.h"
#include "engine/renderer/world/PatchSurface.h"
#include "engine/renderer/world/SurfaceCullInfo.h"
#include "engine/renderer/world/TextureRecentre.h"
#include "engine/renderer/world/WorldLoad.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/world/detail/MapFile.h"

namespace {

using Renderer::detail::MapFile;
using Renderer::detail::ReadFloats;
using Renderer::detail::ReadInt32;

// Record sizes in bytes. The loaders read a surface record by offset: shader 0, fog 4, kind 8,
// first vertex and count 12 and 16, first index and count 20 and 24, lightmap 28, vectors from 48
// on, patch size 96 and 100.
constexpr std::size_t kSurfaceRecord = 104;
constexpr std::size_t kIndexRecord = 4;
constexpr std::size_t kFogRecord = 72;

// The payload of every surface that is not drawn.
SurfaceType skipSurface = SurfaceType::Skip;

// The shader record's surface flag of surfaces that are not drawn.
constexpr int kSurfaceNoDraw = 0x80;

// The values are those stored in the file, so they cannot be renumbered. LoadSurface checks the
// range before it casts to this type.
enum class FileSurfaceKind : int { Planar = 1, Patch = 2, TriangleSoup = 3, Flare = 4, Foliage = 5 };

// Totals for the debug line at the end of the load; patches and soups that are not drawn count
// too.
struct Counts {
    int faces = 0;
    int meshes = 0;
    int trisurfs = 0;
    int flares = 0;
    int foliages = 0;
};

// Views of the file's lumps and the number of fog records, shared by the loaders of one map.
struct Lumps {
    std::span<const std::byte> surfaces;
    std::span<const std::byte> vertices;
    std::span<const std::byte> indices;
    std::int64_t fogRecords;
};

// Whether count records from first on fit into size. The sum is taken in 64 bits, so two large
// 32-bit numbers from the file cannot wrap round to a small one. An empty range may start right at
// the end.
bool InRange(std::int64_t first, std::int64_t count, std::int64_t size)
{
    return first >= 0 && count >= 0 && first + count <= size;
}

// Takes room for count objects from the hunk without running constructors. The size is worked out
// in 64 bits because Hunk_Alloc takes an int; a larger one drops the load. The count must not be
// negative, which CheckRanges ensures for meshes.
template <typename T>
T* HunkArray(int count)
{
    const std::int64_t bytes = static_cast<std::int64_t>(sizeof(T)) * count;
    if (bytes > 0x7fffffff)
        Sys::Drop("Hunk_Alloc failed on %d", -1);
    return static_cast<T*>(Hunk_Alloc(static_cast<int>(bytes), 0));
}

// Fills fog, shader and lightmap number, and leaves the surface with the skip payload. Soups,
// foliage and flares pass false for takesLightmap and keep lightmap -1.
void LoadCommonFields(const MapFile& file, const Lumps& lumps, const std::byte* record, bool takesLightmap, worldSurface_t& surface)
{
    const int fog = ReadInt32(record + 4);
    if (fog < -1 || fog >= lumps.fogRecords)
        Sys::Drop("LoadMap: surface fog %d out of range in %s", fog, file.Name());
    // Shifted by one so that 0 can mean no fog: -1 in the file becomes 0, and fog 0 becomes 1.
    surface.fogIndex = static_cast<std::int16_t>(fog + 1);

    shader_t* shader = ShaderForShaderNum(ReadInt32(record));
    // A nonzero r_singleShader puts the default shader on everything except sky.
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
    // Stays in place for surfaces that are not drawn, so data is never null once this has run.
    surface.data = &skipSurface;
}

// The shader record's flags say the surface is not drawn (ShaderForShaderNum checked the index).
bool IsNoDraw(const std::byte* record)
{
    // Goes by the file's shader number and not by surface.shader, so r_singleShader does not
    // change the answer.
    return (R_WorldRecord().shaders[ReadInt32(record)].surfaceFlags & kSurfaceNoDraw) != 0;
}

// Vertices and indices of a face or triangle soup must lie in their lumps.
void CheckRanges(const MapFile& file, const Lumps& lumps, const std::byte* record, int surfaceNum)
{
    // Negative counts fail here as well, which LoadMesh relies on when it turns these numbers into
    // sizes and offsets.
    if (!InRange(ReadInt32(record + 12), ReadInt32(record + 16), static_cast<std::int64_t>(lumps.vertices.size() / kVertexRecordSize))
        || !InRange(ReadInt32(record + 20), ReadInt32(record + 24), static_cast<std::int64_t>(lumps.indices.size() / kIndexRecord)))
        Sys::Drop("LoadMap: surface %d has vertices or indices out of range in %s", surfaceNum, file.Name());
}

struct Mesh {
    int numVerts;
    worldVertex_t* verts;
    int numTriangles;
    srfTriangle_t* triangles;
};

// The vertex and triangle arrays of a face or soup: vertices as the file has them (colours
// shifted for legacy clamping), whole triangles of in-range indices (a remainder of one or two
// is never read), texture coordinates re-centred and a tangent frame per vertex from the last
// triangle that uses it; a vertex no triangle uses keeps a zero frame.
Mesh LoadMesh(const Lumps& lumps, const std::byte* record)
{
    // The division leaves out an incomplete triangle: 8 indices make 2 triangles.
    Mesh mesh {ReadInt32(record + 16), nullptr, ReadInt32(record + 24) / 3, nullptr};
    mesh.verts = HunkArray<worldVertex_t>(mesh.numVerts);
    mesh.triangles = HunkArray<srfTriangle_t>(mesh.numTriangles);

    const Overbright& overbright = R_Overbright();
    const auto firstVertex = static_cast<std::size_t>(ReadInt32(record + 12));
    for (int i = 0; i < mesh.numVerts; ++i) {
        const std::size_t offset = (firstVertex + static_cast<std::size_t>(i)) * kVertexRecordSize;
        R_ReadVertexRecord(lumps.vertices.subspan(offset).first<kVertexRecordSize>(), mesh.verts[i]);
        if (overbright.legacyOverBrightClamping)
            R_ShiftLightingColor(mesh.verts[i].color, overbright.mapOverBrightBits);
    }

    const std::byte* indices = lumps.indices.data() + static_cast<std::size_t>(ReadInt32(record + 20)) * kIndexRecord;
    for (int i = 0; i < mesh.numTriangles; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Indices count from the surface's own first vertex: with first vertex 100, index 2 is
            // vertex 102 of the lump. The limit is therefore numVerts and not the size of the
            // lump.
            const int index = ReadInt32(indices + (static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(k)) * kIndexRecord);
            if (index < 0 || index >= mesh.numVerts)
                Sys::Drop("Bad index in face surface");
            mesh.triangles[i].indexes[k] = index;
        }
    }

    // Comes after the index check, since it is handed the triangles along with the vertices they
    // refer to.
    R_RecentreSurfaceTextureCoordinates(std::span(mesh.verts, static_cast<std::size_t>(mesh.numVerts)),
        std::span(mesh.triangles, static_cast<std::size_t>(mesh.numTriangles)));

    for (int i = 0; i < mesh.numTriangles; ++i) {
        const int* index = mesh.triangles[i].indexes;
        const worldVertex_t& a = mesh.verts[index[0]];
        const worldVertex_t& b = mesh.verts[index[1]];
        const worldVertex_t& c = mesh.verts[index[2]];
        vec3_t tangent;
        vec3_t binormal;
        R_CalcTangentSpace(tangent, binormal, a.xyz, b.xyz, c.xyz, a.st, b.st, c.st);
        for (int k = 0; k < 3; ++k) {
            worldVertex_t& vertex = mesh.verts[index[k]];
            // Each corner combines the triangle's tangents with its own normal, so the three
            // frames of a triangle can differ.
            R_TangentFrameToQtangent(tangent, binormal, vertex.normal, vertex.qtangent);
        }
    }
    return mesh;
}

// Starts with an inside-out box, so that the first point added sets both corners. Without any
// point the box stays inside out.
void ClearBounds(vec3_t bounds[2])
{
    for (int i = 0; i < 3; ++i) {
        bounds[0][i] = 99999.0f;
        bounds[1][i] = -99999.0f;
    }
}

// A face or soup surface of the hunk holding its record's mesh.
template <typename Surface>
Surface* NewMeshSurface(const Lumps& lumps, const std::byte* record, SurfaceType type)
{
    // Only the type and the mesh are filled in. Bounds and sphere are left to the caller, and the
    // first index and buffers are not set here.
    auto* surface = HunkArray<Surface>(1);
    surface->surfaceType = type;
    const Mesh mesh = LoadMesh(lumps, record);
    surface->numVerts = mesh.numVerts;
    surface->verts = mesh.verts;
    surface->numTriangles = mesh.numTriangles;
    surface->triangles = mesh.triangles;
    return surface;
}

// Builds a face's payload with bounds over all its vertices, used by a triangle or not. There is
// no test for surfaces that are not drawn, so such a face gets its full payload too.
void LoadFace(const Lumps& lumps, const std::byte* record, worldSurface_t& surface)
{
    auto* face = NewMeshSurface<faceSurface_t>(lumps, record, SurfaceType::Face);

    ClearBounds(face->bounds);
    for (int i = 0; i < face->numVerts; ++i)
        AddPointToBounds(face->verts[i].xyz, face->bounds[0], face->bounds[1]);
    R_BoundsToSphere(face->bounds, face->origin, face->radius);

    // The file gives only the normal; the distance comes from the first vertex. Normal (0, 0, 1)
    // and a vertex at height 64 give 64. The plane type is derived from the normal and so has to
    // be set after it.
    ReadFloats(record + 84, face->plane.normal, 3);
    // A face without vertices has no point to put its plane through.
    face->plane.dist = face->numVerts > 0 ? DotProduct(face->plane.normal, face->verts[0].xyz) : 0.0f;
    R_SetWorldPlaneType(face->plane);
    surface.data = &face->surfaceType;
}

// Builds the payload of a soup or foliage surface. One that is not drawn returns early and keeps
// the skip payload from LoadCommonFields.
void LoadTriangles(const Lumps& lumps, const std::byte* record, worldSurface_t& surface)
{
    if (IsNoDraw(record))
        return;
    auto* soup = NewMeshSurface<triSurface_t>(lumps, record, SurfaceType::Triangles);

    // Only what the triangles reach counts.
    ClearBounds(soup->bounds);
    for (int i = 0; i < soup->numTriangles; ++i) {
        for (int index : soup->triangles[i].indexes)
            AddPointToBounds(soup->verts[index].xyz, soup->bounds[0], soup->bounds[1]);
    }
    R_BoundsToSphere(soup->bounds, soup->origin, soup->radius);
    surface.data = &soup->surfaceType;
}

// A flare has no mesh: origin, colour and normal come straight from the record, so its vertex and
// index numbers are not checked.
void LoadFlare(const std::byte* record, worldSurface_t& surface)
{
    auto* flare = HunkArray<flareSurface_t>(1);
    flare->surfaceType = SurfaceType::Flare;
    ReadFloats(record + 48, flare->origin, 3);
    ReadFloats(record + 60, flare->color, 3);
    ReadFloats(record + 84, flare->normal, 3);
    surface.data = &flare->surfaceType;
}

// Loads record i into its surface and counts it by kind.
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
        LoadFace(lumps, record, surface);
        counts.faces++;
        return;
    case FileSurfaceKind::Patch: {
        LoadCommonFields(file, lumps, record, true, surface);
        counts.meshes++;
        if (IsNoDraw(record))
            return;
        // The first vertex and the patch's width and height have not been checked against the lump
        // at this point, so the loader is given the whole vertex lump and the map's name.
        PatchRecord patch {ReadInt32(record + 12), ReadInt32(record + 96), ReadInt32(record + 100), {}};
        ReadFloats(record + 60, patch.bounds[0], 3);
        ReadFloats(record + 72, patch.bounds[1], 3);
        R_LoadPatchSurface(file.Name(), patch, lumps.vertices, surface);
        return;
    }
    case FileSurfaceKind::TriangleSoup:
    case FileSurfaceKind::Foliage:
        LoadCommonFields(file, lumps, record, false, surface);
        CheckRanges(file, lumps, record, i);
        LoadTriangles(lumps, record, surface);
        (kind == static_cast<int>(FileSurfaceKind::Foliage) ? counts.foliages : counts.trisurfs)++;
        return;
    case FileSurfaceKind::Flare:
        LoadCommonFields(file, lumps, record, false, surface);
        LoadFlare(record, surface);
        counts.flares++;
        return;
    }
}

// Grids of stitched worlds are heap blocks until the stitching pass moves them to the hunk;
// a load that drops before then must not keep them.
void FreeHeapGrids(std::span<worldSurface_t> surfaces)
{
    // With stitching off the grids are not heap blocks, so there is nothing to free.
    if (Cvar_VariableValueOr("r_stitchCurves", 1.0f) == 0.0f)
        return;
    for (worldSurface_t& surface : surfaces) {
        // The null test is for entries the load had not reached. The cast works because a payload
        // starts with its kind, and the skip payload then takes the place of the freed pointer.
        if (surface.data && *surface.data == SurfaceType::Grid) {
            R_FreeGridSurface(reinterpret_cast<gridSurface_t*>(surface.data));
            surface.data = &skipSurface;
        }
    }
}

} // namespace

// Fills world.surfaces with one entry per record, in file order, so that surface numbers elsewhere
// in the file can index it. On success the heap grids are left for the stitching pass.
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
    // A drop can come from any record, when earlier patches already own heap grids. They are freed
    // first and the error then goes on to the caller.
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
