/*
 * Reads a BSP map into the world record that the renderer draws from. RE_LoadWorldMap reads the
 * file whole, checks its version and header, then runs the lump loaders, which copy what they keep
 * onto the hunk. The order matters: entity keys come before lightmaps, planes before nodes,
 * surfaces before the mark surfaces and submodels that point at them, and leaves before
 * visibility. Plane, surface and child numbers from the file are range-checked before they become
 * pointers, and a bad one drops the load. The last steps choose the lighting modes and mark the
 * world ready.
 */
#include "engine/renderer/world/WorldLoad.h"

#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Vector.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/filesystem/Errors.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/LightGrid.h"
#include "engine/renderer/world/Lightmaps.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/renderer/world/PatchStitch.h"
#include "engine/renderer/world/SkyBox.h"
#include "engine/renderer/world/WorldEntities.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/world/WorldSurfaces.h"
#include "engine/renderer/world/WorldVertexBuffer.h"
#include "engine/renderer/world/detail/MapFile.h"

namespace {

using Renderer::detail::MapFile;
using Renderer::detail::ReadFloat;
using Renderer::detail::ReadFloats;
using Renderer::detail::ReadInt32;

// Records of the lumps this file reads.
constexpr std::size_t kShaderRecord = 72;
// Normal as three floats, then the distance at byte 12.
constexpr std::size_t kPlaneRecord = 16;
// Plane number, two child numbers, then integer mins at byte 12 and maxs at 24.
constexpr std::size_t kNodeRecord = 36;
// Cluster, area, integer mins at byte 8 and maxs at 20, then the first mark surface at 32 and
// their count at 36; the last 8 bytes are not read.
constexpr std::size_t kLeafRecord = 48;
constexpr std::size_t kLeafSurfaceRecord = 4;
// Float mins and maxs, first surface at byte 24 and surface count at 28; the last 8 bytes are not
// read.
constexpr std::size_t kSubmodelRecord = 40;
constexpr std::size_t kBrushRecord = 12;
constexpr std::size_t kBrushSideRecord = 8;
// A 64-byte shader name, the brush number at byte 64 and the visible side at 68.
constexpr std::size_t kFogRecord = 72;

template <typename T>
T* HunkArray(std::int64_t count)
{
    // Computed in 64 bits because Hunk_Alloc is given an int: a larger product must drop here
    // rather than wrap to a small or negative size.
    const std::int64_t bytes = count * static_cast<std::int64_t>(sizeof(T));
    if (bytes > 0x7fffffff)
        Sys::Drop("Hunk_Alloc failed on %d", -1);
    return static_cast<T*>(Hunk_Alloc(static_cast<int>(bytes), 0));
}

// The record's fixed-size name, cut at 63 characters even without a terminating NUL.
void CopyName(const std::byte* field, char (&out)[MAX_QPATH])
{
    std::memcpy(out, field, MAX_QPATH - 1);
    out[MAX_QPATH - 1] = '\0';
}

// Sums both ends of the hunk, so the difference of two calls is the permanent memory taken in
// between, whichever end it came from.
std::int64_t HunkPosition()
{
    const HunkUsage usage = Hunk_Usage();
    return usage.low.permanent + usage.high.permanent;
}

void LoadShaders(const MapFile& file, bspWorld_t& world)
{
    Log::DefaultLogger().Debug("...loading shaders");
    const std::span<const std::byte> lump = file.Lump(Renderer::detail::kShadersLump, kShaderRecord);
    world.numShaders = static_cast<int>(lump.size() / kShaderRecord);
    world.shaders = HunkArray<dshader_t>(world.numShaders);
    for (int i = 0; i < world.numShaders; ++i) {
        const std::byte* record = lump.data() + kShaderRecord * static_cast<std::size_t>(i);
        dshader_t& shader = world.shaders[i];
        CopyName(record, shader.shader);
        shader.surfaceFlags = ReadInt32(record + 64);
        shader.contentFlags = ReadInt32(record + 68);
        Log::DefaultLogger().Debug("loading shader: '%s'", shader.shader);
    }
}

void LoadPlanes(const MapFile& file, bspWorld_t& world)
{
    Log::DefaultLogger().Debug("...loading planes");
    const std::span<const std::byte> lump = file.Lump(Renderer::detail::kPlanesLump, kPlaneRecord);
    world.numPlanes = static_cast<int>(lump.size() / kPlaneRecord);
    world.planes = HunkArray<worldPlane_t>(2 * static_cast<std::int64_t>(world.numPlanes));
    for (int i = 0; i < world.numPlanes; ++i) {
        const std::byte* record = lump.data() + kPlaneRecord * static_cast<std::size_t>(i);
        worldPlane_t& plane = world.planes[i];
        ReadFloats(record, plane.normal, 3);
        plane.dist = ReadFloat(record + 12);
        R_SetWorldPlaneType(plane);
    }
}

// Needs the surfaces to be loaded, since the file's numbers become pointers into world.surfaces.
// The view list starts as a copy of the mark list.
void LoadMarkSurfaces(const MapFile& file, bspWorld_t& world)
{
    Log::DefaultLogger().Debug("...loading mark surfaces");
    const std::span<const std::byte> lump = file.Lump(Renderer::detail::kLeafSurfacesLump, kLeafSurfaceRecord);
    world.numMarkSurfaces = static_cast<int>(lump.size() / kLeafSurfaceRecord);
    world.markSurfaces = HunkArray<worldSurface_t*>(world.numMarkSurfaces);
    world.viewSurfaces = HunkArray<worldSurface_t*>(world.numMarkSurfaces);
    for (int i = 0; i < world.numMarkSurfaces; ++i) {
        const int surface = ReadInt32(lump.data() + kLeafSurfaceRecord * static_cast<std::size_t>(i));
        if (surface < 0 || surface >= world.numSurfaces)
            Sys::Drop("LoadMap: invalid surface number %d", surface);
        world.markSurfaces[i] = world.viewSurfaces[i] = &world.surfaces[surface];
    }
}

void ReadIntBounds(const std::byte* record, vec3_t mins, vec3_t maxs)
{
    for (int k = 0; k < 3; ++k) {
        mins[k] = static_cast<float>(ReadInt32(record + 4 * k));
        maxs[k] = static_cast<float>(ReadInt32(record + 12 + 4 * k));
    }
}

// Parents from the root down. The file's child links may not form a tree: a node reached a
// second time would make the walks of the front end loop forever.
void SetParents(const MapFile& file, bspWorld_t& world)
{
    std::vector<bool> reached(static_cast<std::size_t>(world.numNodes), false);
    std::vector<bspTreeNode_t*> pending {world.nodes};
    world.nodes[0].parent = nullptr;
    reached[0] = true;
    while (!pending.empty()) {
        bspTreeNode_t* node = pending.back();
        pending.pop_back();
        // -1 marks a decision node; leaves hold 0 and have no children to follow.
        if (node->contents != -1)
            continue;
        for (bspTreeNode_t* child : node->children) {
            const auto index = static_cast<std::size_t>(child - world.nodes);
            if (reached[index])
                Sys::Drop("LoadMap: node %d is reached twice in %s", static_cast<int>(index), file.Name());
            reached[index] = true;
            child->parent = node;
            pending.push_back(child);
        }
    }
}

// Decision nodes and leaves share one array, decision nodes first, so a leaf's index is its number
// plus numNodes. Needs planes and mark surfaces to be loaded, as their counts bound the numbers
// read here.
void LoadNodesAndLeaves(const MapFile& file, bspWorld_t& world)
{
    Log::DefaultLogger().Debug("...loading nodes and leaves");
    const std::span<const std::byte> nodes = file.Lump(Renderer::detail::kNodesLump, kNodeRecord);
    const std::span<const std::byte> leaves = file.Lump(Renderer::detail::kLeavesLump, kLeafRecord);
    const int numNodes = static_cast<int>(nodes.size() / kNodeRecord);
    const int numLeaves = static_cast<int>(leaves.size() / kLeafRecord);
    if (numNodes + static_cast<std::int64_t>(numLeaves) == 0)
        Sys::Drop("LoadMap: no nodes or leaves in %s", file.Name());
    world.numDecisionNodes = numNodes;
    world.numNodes = numNodes + numLeaves;
    world.nodes = HunkArray<bspTreeNode_t>(world.numNodes);
    world.numSkyNodes = 0;
    world.skyNodes = HunkArray<bspTreeNode_t*>(kMaxSkyNodes);

    for (int i = 0; i < numNodes; ++i) {
        const std::byte* record = nodes.data() + kNodeRecord * static_cast<std::size_t>(i);
        bspTreeNode_t& node = world.nodes[i];
        node.contents = -1;
        ReadIntBounds(record + 12, node.mins, node.maxs);
        const int plane = ReadInt32(record);
        if (plane < 0 || plane >= world.numPlanes)
            Sys::Drop("LoadMap: node %d has plane %d out of range in %s", i, plane, file.Name());
        node.plane = &world.planes[plane];
        for (int j = 0; j < 2; ++j) {
            const int child = ReadInt32(record + 4 + 4 * j);
            // A negative child -1 - n names leaf n: with 10 nodes, -1 gives index 10 and -3 gives
            // 12. The sum is 64-bit because the lowest int would overflow it.
            const std::int64_t index = child >= 0 ? child : numNodes + (-1 - static_cast<std::int64_t>(child));
            if ((child >= 0 && child >= numNodes) || index >= world.numNodes)
                Sys::Drop("LoadMap: node %d has child %d out of range in %s", i, child, file.Name());
            node.children[j] = &world.nodes[index];
        }
    }

    // Without visibility data this count stands: the highest leaf cluster plus one. Leaves with
    // cluster -1 add nothing.
    world.numClusters = 0;
    for (int i = 0; i < numLeaves; ++i) {
        const std::byte* record = leaves.data() + kLeafRecord * static_cast<std::size_t>(i);
        bspTreeNode_t& leaf = world.nodes[numNodes + i];
        leaf.contents = 0;
        ReadIntBounds(record + 8, leaf.mins, leaf.maxs);
        leaf.cluster = ReadInt32(record);
        leaf.area = ReadInt32(record + 4);
        leaf.firstMarkSurface = ReadInt32(record + 32);
        leaf.numMarkSurfaces = ReadInt32(record + 36);
        if (leaf.cluster < -1)
            Sys::Drop("LoadMap: leaf %d has cluster %d out of range in %s", i, leaf.cluster, file.Name());
        // The sum is taken in 64 bits so that two large ints cannot wrap into range. A leaf
        // without surfaces may start right at the end of the list.
        if (leaf.firstMarkSurface < 0 || leaf.numMarkSurfaces < 0
            || static_cast<std::int64_t>(leaf.firstMarkSurface) + leaf.numMarkSurfaces > world.numMarkSurfaces)
            Sys::Drop("LoadMap: leaf %d has surfaces out of range in %s", i, file.Name());
        if (leaf.cluster >= world.numClusters)
            world.numClusters = leaf.cluster + 1;
    }
    // Runs after both loops, because it follows the child pointers and tells leaves by their
    // contents.
    SetParents(file, world);
    // The front end lists the nodes it walks in the frame record it fills; with r_smp the
    // back end reads the other record meanwhile, so each gets its own list.
    for (renderFrameData_t* frame : backEndData.frame) {
        if (!frame)
            continue;
        // SetParents has shown that a node is reached at most once, so numNodes entries hold a
        // full walk.
        frame->traversedNodes = HunkArray<bspTreeNode_t*>(world.numNodes);
        frame->numTraversedNodes = 0;
    }
}

void LoadSubmodels(const MapFile& file, bspWorld_t& world)
{
    Log::DefaultLogger().Debug("...loading submodels");
    const std::span<const std::byte> lump = file.Lump(Renderer::detail::kModelsLump, kSubmodelRecord);
    world.numModels = static_cast<int>(lump.size() / kSubmodelRecord);
    world.models = HunkArray<bspSubmodel_t>(world.numModels);
    for (int i = 0; i < world.numModels; ++i) {
        const std::byte* record = lump.data() + kSubmodelRecord * static_cast<std::size_t>(i);
        bspSubmodel_t& submodel = world.models[i];
        // Submodel 0 is registered as "*0", the next as "*1", and so on.
        model_t* model = R_AllocModel(va("*%d", i));
        if (!model)
            Sys::Drop("R_LoadSubmodels: R_AllocModel() failed");
        model->type = MOD_BSP;
        model->bsp = &submodel;
        ReadFloats(record, submodel.bounds[0], 3);
        ReadFloats(record + 12, submodel.bounds[1], 3);
        const int first = ReadInt32(record + 24);
        submodel.numSurfaces = ReadInt32(record + 28);
        if (first < 0 || submodel.numSurfaces < 0 || static_cast<std::int64_t>(first) + submodel.numSurfaces > world.numSurfaces)
            Sys::Drop("LoadMap: submodel %d has surfaces out of range in %s", i, file.Name());
        submodel.firstSurface = world.surfaces + first;
    }
}

// The plane of brush side `side`, checked.
const std::byte* SidePlane(const MapFile& file, std::span<const std::byte> sides, std::span<const std::byte> planes, std::int64_t side)
{
    const int plane = ReadInt32(sides.data() + kBrushSideRecord * static_cast<std::size_t>(side));
    if (plane < 0 || static_cast<std::size_t>(plane) >= planes.size() / kPlaneRecord)
        Sys::Drop("LoadMap: brush side %d has plane %d out of range in %s", static_cast<int>(side), plane, file.Name());
    return planes.data() + kPlaneRecord * static_cast<std::size_t>(plane);
}

void LoadFogs(const MapFile& file, bspWorld_t& world)
{
    Log::DefaultLogger().Debug("...loading fogs");
    const std::span<const std::byte> lump = file.Lump(Renderer::detail::kFogsLump, kFogRecord);
    const int records = static_cast<int>(lump.size() / kFogRecord);
    // Entry 0 belongs to no record: record i goes to entry i + 1, so a map without fogs still has
    // one entry.
    world.numFogs = records + 1;
    world.fogs = HunkArray<fogVolume_t>(world.numFogs);
    world.globalFog = -1;
    if (records == 0) {
        Log::DefaultLogger().Debug("no fog volumes loaded");
        return;
    }
    const std::span<const std::byte> brushes = file.Lump(Renderer::detail::kBrushesLump, kBrushRecord);
    const std::span<const std::byte> sides = file.Lump(Renderer::detail::kBrushSidesLump, kBrushSideRecord);
    const std::span<const std::byte> planes = file.Lump(Renderer::detail::kPlanesLump, kPlaneRecord);
    const std::int64_t numBrushes = static_cast<std::int64_t>(brushes.size() / kBrushRecord);
    const std::int64_t numSides = static_cast<std::int64_t>(sides.size() / kBrushSideRecord);

    for (int i = 0; i < records; ++i) {
        const std::byte* record = lump.data() + kFogRecord * static_cast<std::size_t>(i);
        fogVolume_t& fog = world.fogs[i + 1];
        fog.brushNumber = ReadInt32(record + 64);
        std::int64_t firstSide = -1;
        // Brush number -1 means a fog without a brush; it gets a box of 131072 units to either
        // side of the origin.
        if (fog.brushNumber == -1) {
            for (int k = 0; k < 3; ++k) {
                fog.bounds[0][k] = -131072.0f;
                fog.bounds[1][k] = 131072.0f;
            }
        } else {
            if (fog.brushNumber < 0 || fog.brushNumber >= numBrushes)
                Sys::Drop("fog brushNumber out of range");
            firstSide = ReadInt32(brushes.data() + kBrushRecord * static_cast<std::size_t>(fog.brushNumber));
            // The bounds take six sides in a row: with 10 sides in the lump the first may be at
            // most 4. Fewer than six sides in all make the limit negative and drop any fog brush.
            if (firstSide < 0 || firstSide > numSides - 6)
                Sys::Drop("fog brush sideNumber out of range");
            for (int k = 0; k < 3; ++k) {
                // Sides are taken in pairs for x, y and z, the low side first. The low plane faces
                // down its axis, so its distance is negated: a normal of -1 0 0 with distance 64
                // bounds the box at x = -64.
                fog.bounds[0][k] = -ReadFloat(SidePlane(file, sides, planes, firstSide + 2 * k) + 12);
                fog.bounds[1][k] = ReadFloat(SidePlane(file, sides, planes, firstSide + 2 * k + 1) + 12);
            }
        }

        char name[MAX_QPATH];
        CopyName(record, name);
        const shader_t* shader = R_FindShader(name, SHADER_3D_DYNAMIC, 1);
        std::memcpy(fog.fogParms.fogColor, shader->fogParms.fogColor, sizeof fog.fogParms.fogColor);
        fog.fogParms.fogDistanceToOpaque = shader->fogParms.fogDistanceToOpaque;
        for (int k = 0; k < 3; ++k)
            fog.color[k] = shader->fogParms.fogColor[k];
        fog.color[3] = 1.0f;
        // The lower limit of 1 avoids a division by zero: an opaque distance of 256 gives about
        // 0.00049, and 0 gives 0.125.
        fog.tcScale = 0.125f / std::fmax(1.0f, shader->fogParms.fogDistanceToOpaque);
        if (fog.brushNumber == -1) {
            world.globalFog = i + 1;
            for (int k = 0; k < 3; ++k)
                world.globalFogColor[k] = shader->fogParms.fogColor[k];
            world.globalFogColor[3] = shader->fogParms.fogDistanceToOpaque;
        }

        // A world-filling fog has no brush, so its visible side names no plane.
        const int visibleSide = ReadInt32(record + 68);
        fog.hasSurface = false;
        // A negative side number or one past the lump is no error; the fog just has no visible
        // surface.
        if (firstSide >= 0 && visibleSide >= 0 && firstSide + visibleSide < numSides) {
            const std::byte* plane = SidePlane(file, sides, planes, firstSide + visibleSide);
            for (int k = 0; k < 3; ++k)
                fog.surface[k] = -ReadFloat(plane + 4 * k);
            fog.surface[3] = -ReadFloat(plane + 12);
            fog.hasSurface = true;
        }
    }
    Log::DefaultLogger().Debug("%i fog volumes loaded", world.numFogs);
}

// ORs whole 32-bit words of a row into another, two at a time where it can: the widening of a
// large map spends most of its load time here.
void OrRow(std::uint8_t* into, const std::uint8_t* from, int words)
{
    const std::size_t bytes = 4 * static_cast<std::size_t>(words);
    std::size_t b = 0;
    // memcpy because the rows need not be aligned for 64-bit access. Three words take one step of
    // 8 bytes here and the last 4 bytes below.
    for (; b + 8 <= bytes; b += 8) {
        std::uint64_t a;
        std::uint64_t c;
        std::memcpy(&a, into + b, 8);
        std::memcpy(&c, from + b, 8);
        a |= c;
        std::memcpy(into + b, &a, 8);
    }
    if (b < bytes) {
        std::uint32_t a;
        std::uint32_t c;
        std::memcpy(&a, into + b, 4);
        std::memcpy(&c, from + b, 4);
        a |= c;
        std::memcpy(into + b, &a, 4);
    }
}

// Clears the bits of clusters at or beyond the count, which name no cluster.
void MaskRows(std::uint8_t* rows, int numClusters, int clusterBytes)
{
    for (int r = 0; r < numClusters; ++r) {
        std::uint8_t* row = rows + static_cast<std::size_t>(r) * static_cast<std::size_t>(clusterBytes);
        // With 10 clusters in rows of 4 bytes this clears bits 10 to 31: byte 1 keeps its two low
        // bits, bytes 2 and 3 become zero.
        for (int c = numClusters; c < clusterBytes * 8; ++c)
            row[c >> 3] &= static_cast<std::uint8_t>(~(1u << (c & 7)));
    }
}

void LoadVisibility(const MapFile& file, bspWorld_t& world)
{
    Log::DefaultLogger().Debug("...loading visibility");
    // Rounded up to a multiple of 64, so 100 clusters give 128 bytes. The table is made before the
    // lump is looked at, so a map without visibility has it too.
    const std::int64_t novisBytes = (static_cast<std::int64_t>(world.numClusters) + 63) & ~std::int64_t {63};
    world.novis = HunkArray<std::uint8_t>(novisBytes);
    std::memset(world.novis, 0xFF, static_cast<std::size_t>(novisBytes));

    const std::span<const std::byte> lump = file.Lump(Renderer::detail::kVisibilityLump, 1);
    if (lump.empty())
        return;
    if (lump.size() < 8)
        Sys::Drop("LoadMap: funny lump size in %s", file.Name());
    const int numClusters = ReadInt32(lump.data());
    const int clusterBytes = ReadInt32(lump.data() + 4);
    const std::int64_t rowBytes = static_cast<std::int64_t>(numClusters) * clusterBytes;
    // A row needs a bit for each cluster: 100 clusters take at least 13 bytes. The product is
    // 64-bit, and the 8 header bytes do not count as rows.
    if (numClusters < 0 || clusterBytes < 0 || static_cast<std::int64_t>(clusterBytes) * 8 < numClusters
        || rowBytes > static_cast<std::int64_t>(lump.size()) - 8)
        Sys::Drop("LoadMap: visibility of %d clusters in rows of %d bytes does not fit in %s", numClusters, clusterBytes, file.Name());
    // LoadNodesAndLeaves has set the clusters without knowing this count. Rows are picked by
    // cluster number, so a leaf past the lump's count would have no row.
    for (int i = world.numDecisionNodes; i < world.numNodes; ++i) {
        if (world.nodes[i].cluster >= numClusters)
            Sys::Drop("LoadMap: leaf %d has cluster %d out of range in %s", i - world.numDecisionNodes,
                world.nodes[i].cluster, file.Name());
    }
    world.numClusters = numClusters;
    world.clusterBytes = clusterBytes;

    WorldState& state = R_WorldState();
    // Given rows replace those of the map, while the row size and cluster count still come from
    // the lump. They are used in place and not copied, so the caller must keep them alive as long
    // as the world.
    if (state.externalVisData) {
        if (static_cast<std::int64_t>(state.externalVisLength) < rowBytes)
            Sys::Drop("LoadMap: the given visibility of %d bytes lacks rows of %s", static_cast<int>(state.externalVisLength), file.Name());
        world.vis = state.externalVisData;
    } else {
        // A copy, because the file's bytes go away when RE_LoadWorldMap returns. The lump may be
        // longer than the rows need, and the rest is copied with them.
        auto* rows = HunkArray<std::uint8_t>(static_cast<std::int64_t>(lump.size()) - 8);
        std::memcpy(rows, lump.data() + 8, lump.size() - 8);
        MaskRows(rows, numClusters, clusterBytes);
        world.vis = rows;
    }

    // Each row takes the rows of the clusters it sees; bits that name no cluster are dropped
    // first, from the given rows as well.
    world.visTwoStep = HunkArray<std::uint8_t>(rowBytes);
    std::memcpy(world.visTwoStep, world.vis, static_cast<std::size_t>(rowBytes));
    const int words = clusterBytes / 4;
    const auto stride = static_cast<std::size_t>(clusterBytes);
    for (int r = 0; r < numClusters; ++r) {
        // Reads from world.vis and writes to visTwoStep, so the widening stops after one step: if
        // A sees just B, B sees C and C sees D, A gains C but not D.
        const std::uint8_t* row = world.vis + static_cast<std::size_t>(r) * stride;
        std::uint8_t* wide = world.visTwoStep + static_cast<std::size_t>(r) * stride;
        for (int c = 0; c < numClusters; ++c) {
            if (row[c >> 3] & (1u << (c & 7)))
                OrRow(wide, world.vis + static_cast<std::size_t>(c) * stride, words);
        }
    }
    // Given rows are not masked above, so their stray bits are cleared here in the widened copy.
    MaskRows(world.visTwoStep, numClusters, clusterBytes);
}

} // namespace

shader_t* ShaderForShaderNum(int shaderNum)
{
    const bspWorld_t& world = R_WorldRecord();
    if (shaderNum < 0 || shaderNum >= world.numShaders)
        Sys::Drop("ShaderForShaderNum: bad num %i", shaderNum);
    shader_t* shader = R_FindShader(world.shaders[shaderNum].shader, SHADER_3D_STATIC, 1);
    return shader->isDefault ? R_ShaderTable().defaultShader : shader;
}

// Compares exactly and only with positive axes: 0 0 1 gives 2, while 0 0 -1 and 0.999 0 0 give 3.
// A zero normal gives 4. The sign bits are set whatever the type.
void R_SetWorldPlaneType(worldPlane_t& plane)
{
    if (plane.normal[0] == 1.0f)
        plane.type = 0;
    else if (plane.normal[1] == 1.0f)
        plane.type = 1;
    else if (plane.normal[2] == 1.0f)
        plane.type = 2;
    else if (plane.normal[0] == 0.0f && plane.normal[1] == 0.0f && plane.normal[2] == 0.0f)
        plane.type = 4;
    else
        plane.type = 3;
    SetPlaneSignbits(&plane);
}

// Keeps the pointer and copies nothing. Call it before RE_LoadWorldMap, where LoadVisibility
// checks the length and takes the rows; null goes back to the map's own.
void RE_SetWorldVisData(const std::uint8_t* rows, std::size_t length)
{
    R_WorldState().externalVisData = rows;
    R_WorldState().externalVisLength = rows ? length : 0;
}

// Picks the modes from what the map and the renderer offer. Call it once lightmaps and light grid
// are loaded, as it looks at worldHasLightmaps and the grid images.
void R_SetWorldLightingModes()
{
    WorldState& state = R_WorldState();
    state.worldLightingMode = state.configuredLightMode;
    state.modelDeluxeMode = 0;
    if (state.worldLightingMode == 0) {
        state.modelLightingMode = 0;
    } else {
        if (state.worldLightingMode == 3 && !state.worldHasLightmaps)
            state.worldLightingMode = 1;
        else if (state.worldLightingMode == 3 && state.worldHasDeluxeMaps)
            state.worldDeluxeMode = 2;
        state.modelLightingMode = 2;
        // Without the first light grid image models get mode 0, and world mode 2, which needs that
        // image as well, becomes 1.
        if (!state.lightGrid1Image) {
            state.modelLightingMode = 0;
            if (state.worldLightingMode == 2)
                state.worldLightingMode = 1;
        }
        if (state.deluxeMappingEnabled && state.lightGrid2Image)
            state.modelDeluxeMode = 1;
    }

    state.mapLightScale = state.mapInverseLightScale = 1.0f;
    if (!R_Overbright().legacyOverBrightClamping) {
        // 2 bits give a scale of 4 and an inverse of 0.25. With legacy clamping both stay 1.
        state.mapLightScale = static_cast<float>(std::pow(2.0, R_Overbright().mapOverBrightBits));
        state.mapInverseLightScale = 1.0f / state.mapLightScale;
    }
}

void RE_LoadWorldMap(const char* name)
{
    WorldState& state = R_WorldState();
    if (state.worldLoadStarted)
        Sys::Drop("ERROR: attempted to redundantly load world map");
    Log::DefaultLogger().Debug("----- RE_LoadWorldMap( %s ) -----", name);

    state.sunDirection[0] = 0.45f;
    state.sunDirection[1] = 0.3f;
    state.sunDirection[2] = 0.9f;
    VectorNormalize(state.sunDirection);
    // Filled before the entities are read, where the map's ambient keys may replace it if
    // r_forceAmbient is 0 or less.
    const float ambient = Cvar_VariableValueOr("r_forceAmbient", 0.125f);
    for (float& component : state.worldAmbientLight)
        component = ambient;
    // Stays set after any failure: the drop that follows restarts the renderer, which clears it.
    state.worldLoadStarted = true;

    std::error_code err;
    // Must live until the end of the function: file and its lumps are views into this string.
    const std::string contents = FS::PakPath::ReadFile(name, err);
    if (err)
        Sys::Drop("RE_LoadWorldMap: %s not found", name);

    // Cleared before R_LoadEntities, which sets them from the worldspawn keys.
    state.worldHasDeluxeMaps = false;
    state.worldHasHdrLightmaps = false;
    bspWorld_t& world = R_WorldRecord();
    world = {};
    // Stays null until the lumps are loaded, so a drop halfway leaves no partly filled world
    // behind the pointer.
    state.world = nullptr;
    state.worldHasLightmaps = false;

    Zk_strncpyz(world.name, name, sizeof world.name);
    const char* slash = std::strrchr(world.name, '/');
    COM_StripExtensionQPath(slash ? slash + 1 : world.name, world.baseName);
    const std::int64_t hunkStart = HunkPosition();

    const MapFile file(world.name, std::as_bytes(std::span(contents)));
    // Two size checks, so that a short file with a wrong version is reported by its version and
    // not by its size.
    if (contents.size() < Bsp::kVersionEnd)
        Sys::Drop("LoadMap: funny lump size in %s", world.name);
    const int version = Bsp::ReadVersion(file.Bytes());
    if (version != Bsp::kVersionXv7 && version != Bsp::kVersionYkw)
        Sys::Drop("RE_LoadWorldMap: %s has wrong version number (%i should be %i for Ykw or %i for Xv7)", world.name,
            version, Bsp::kVersionYkw, Bsp::kVersionXv7);
    if (contents.size() < Bsp::kHeaderSize)
        Sys::Drop("LoadMap: funny lump size in %s", world.name);

    const std::string entPath = FS::Path::StripExtension(name) + ".ent";
    std::error_code entErr;
    const std::string override = FS::PakPath::ReadFile(entPath, entErr);
    // A missing file is no error and leaves the map's own text in use; other errors drop.
    if (entErr && entErr != FS::filesystem_error::no_such_file)
        Sys::Drop("Could not read file '%s': %s", entPath, entErr.message());

    // Runs first, because its keys set the HDR, deluxe and overbright state before the lightmaps
    // are loaded.
    R_LoadEntities(world, file.Lump(Renderer::detail::kEntitiesLump, 1), override);
    LoadShaders(file, world);
    R_LoadLightmaps(world, file.Lump(Renderer::detail::kLightmapsLump, 1));
    LoadPlanes(file, world);
    Log::DefaultLogger().Debug("...loading surfaces");
    R_LoadWorldSurfaces(file, world);
    R_FinishPatchSurfaces(std::span(world.surfaces, static_cast<std::size_t>(world.numSurfaces)));
    LoadMarkSurfaces(file, world);
    LoadNodesAndLeaves(file, world);
    LoadSubmodels(file, world);
    LoadFogs(file, world);
    LoadVisibility(file, world);
    R_LoadLightGrid(world, file.Lump(Renderer::detail::kLightGridLump, 1));
    R_CreateWorldVBO();

    for (int i = 0; i < world.numSurfaces; ++i)
        world.surfaces[i].viewCount = -1;
    for (int i = 0; i < world.numNodes; ++i)
        world.nodes[i].visCounts[0] = -1;
    // Made before dataSize is measured, so its hunk records are counted.
    state.skyboxSurface = state.skyShaderSeen ? R_CreateSkyboxSurface() : nullptr;

    world.dataSize = static_cast<int>(HunkPosition() - hunkStart);
    state.mapLightScale = state.mapInverseLightScale = 1.0f;
    state.world = &world;
    R_SetWorldLightingModes();
    state.worldReady = true;
    // Comes last, after the lighting modes and scales of this map are settled.
    GLSL_InitWorldShaders();
}
