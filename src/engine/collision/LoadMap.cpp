/*
 * Turns the bytes of a map file into the tables of the global cm and drops a file whose numbers
 * point outside their tables. CM_LoadMap reads the file and hands it to CM_LoadMapFromMemory,
 * which clears cm, runs the lump loaders and clears cm again if one of them throws. The loaders
 * must keep their order, because later ones check references against counts that earlier ones
 * stored in cm. Several tables get spare entries past the map's own, which InitBoxHull fills for
 * box traces once the counts are final. An empty name builds a one-leaf model instead.
 */
#include "engine/collision/LoadMap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/collision/Areas.h"
#include "engine/collision/CMAlloc.h"
#include "engine/collision/CollisionCvars.h"
#include "engine/collision/CollisionModel.h"
#include "engine/collision/PatchFacets.h"
#include "engine/collision/TriangleSoupFacets.h"
#include "engine/collision/detail/BspFile.h"
#include "engine/collision/detail/Worldspawn.h"
#include "engine/collision/detail/CmLogger.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"
#include "engine/filesystem/PakPath.h"

namespace {

using Collision::detail::BspFile;
using Collision::detail::cmLogger;
using Collision::detail::Lump;
using Collision::detail::LumpName;
using Collision::detail::LumpRecords;

using Collision::detail::kBrushSideSize;
using Collision::detail::kBrushSize;
using Collision::detail::kDrawVertSize;
using Collision::detail::kIndexSize;
using Collision::detail::kLeafSize;
using Collision::detail::kModelSize;
using Collision::detail::kNodeSize;
using Collision::detail::kPlaneSize;
using Collision::detail::kShaderSize;
using Collision::detail::kSurfaceSize;

// Limits of the surfaces that get a collision form.
constexpr int64_t kMaxPatchVerts = 4096;
// Both soup limits are inclusive: a soup of exactly 10000 vertices and 60000 indexes still loads.
constexpr int32_t kMaxSoupVertexes = 10000;
constexpr int32_t kMaxSoupIndexes = 60000;

// Every count of the model is bounded by the size of the file, so every allocation is too.
LumpRecords WholeRecords(const BspFile& bsp, Lump lump, size_t recordSize, const char* funnyLumpMessage)
{
    LumpRecords records = bsp.Records(lump, recordSize);
    // A lump must divide evenly into records: 10 bytes of 4-byte indexes are two entries and a
    // rest of 2 bytes, which drops instead of being ignored.
    if (records.HasPartialElement())
        Sys::Drop(funnyLumpMessage);
    return records;
}

// Valid numbers run from 0 to count - 1, so an empty table refuses every index. The record number
// serves only the message.
void CheckIndex(Lump lump, int32_t record, const char* what, int32_t index, int32_t count)
{
    if (index < 0 || index >= count)
        Sys::Drop("CM_LoadMap: %s lump: record %i refers to %s %i, but there are %i", LumpName(lump), record, what,
            index, count);
}

// first and count of a list of entries of a table with tableCount entries.
void CheckRange(Lump lump, int32_t record, const char* what, int32_t first, int32_t count, int64_t tableCount)
{
    // The sum is taken in 64 bits because first and count come straight from the file: 2147483647
    // + 1 would overflow 32 bits and could pass the test. An empty range may start right at the
    // end of the table, so first 10 and count 0 fit a table of 10.
    if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > tableCount)
        Sys::Drop("CM_LoadMap: %s lump: record %i refers to %i %s from %i, but there are %lld", LumpName(lump),
            record, count, what, first, static_cast<long long>(tableCount));
}

// What the loader keeps between the lumps.
struct LoadState {
    // Held by reference, so the BspFile must outlive the state; both are locals of LoadFromMemory,
    // and the file is declared first.
    const BspFile& bsp;
    // Both lists have passed CheckIndexList by the time they are stored here, so CopyIndexList
    // copies them without testing the entries again.
    LumpRecords leafBrushes;
    LumpRecords leafSurfaces;
    // Taken from the file, because LoadSubmodels needs the number long before LoadSurfaces sets
    // cm.numSurfaces.
    int32_t numSurfaces;
    int32_t numDrawVerts;
};

void LoadShaders(const BspFile& bsp)
{
    LumpRecords in = WholeRecords(bsp, Lump::Shaders, kShaderSize, "CMod_LoadShaders: funny lump size");
    if (in.Count() < 1)
        Sys::Drop("Map with no shaders");
    // Brush sides, brushes and surfaces copy their flags out of this table, so it has to be filled
    // before any of them is loaded.
    cm.shaders = CM_AllocArray<dshader_t>(in.Count());
    cm.numShaders = in.Count();
    for (int32_t i = 0; i < in.Count(); i++) {
        dshader_t& out = cm.shaders[i];
        std::memcpy(out.shader, in.ElementBytes(i), sizeof out.shader);
        // Names are read as C strings later on; a name that fills its field is cut by one.
        out.shader[sizeof out.shader - 1] = '\0';
        // Fields are addressed as 4-byte words: the 64-byte name takes words 0 to 15, so the flags
        // are words 16 and 17.
        out.surfaceFlags = in.Int(i, 16);
        out.contentFlags = in.Int(i, 17);
    }
}

// The index lists are copied once the submodels are known: their own lists follow the map's.
LumpRecords CheckIndexList(const BspFile& bsp, Lump lump, const char* what, int32_t tableCount)
{
    // The table size is a parameter because brushes and surfaces are not loaded yet at this point;
    // the caller passes the record counts of their lumps.
    LumpRecords in = WholeRecords(bsp, lump, kIndexSize, "MOD_LoadBmodel: funny lump size");
    for (int32_t i = 0; i < in.Count(); i++)
        CheckIndex(lump, i, what, in.Int(i, 0), tableCount);
    return in;
}

void LoadLeafs(const BspFile& bsp)
{
    LumpRecords in = WholeRecords(bsp, Lump::Leafs, kLeafSize, "MOD_LoadBmodel: funny lump size");
    if (in.Count() < 1)
        Sys::Drop("Map with no leafs");
    // The spare leafs lie past cm.numLeafs, so CM_LeafArea and CM_LeafCluster refuse their
    // numbers.
    cm.leafs = CM_AllocArray<cLeaf_t>(static_cast<size_t>(in.Count()) + kBoxLeafs);
    int32_t maxCluster = -1;
    int32_t maxArea = -1;
    for (int32_t i = 0; i < in.Count(); i++) {
        cLeaf_t& out = cm.leafs[i];
        out.cluster = in.Int(i, 0);
        out.area = in.Int(i, 1);
        out.firstLeafSurface = in.Int(i, 8);
        out.numLeafSurfaces = in.Int(i, 9);
        out.firstLeafBrush = in.Int(i, 10);
        out.numLeafBrushes = in.Int(i, 11);
        // Clusters are groups of leafs, so a map never needs more clusters than leafs; the
        // bound keeps the visibility row of a map without visibility data small.
        if (out.cluster < -1 || out.cluster >= in.Count())
            Sys::Drop("CM_LoadMap: leafs lump: leaf %i has cluster %i, outside -1 to %i", i, out.cluster,
                in.Count() - 1);
        // The area bits of a snapshot hold kMaxMapAreas areas.
        if (out.area < -1 || out.area >= kMaxMapAreas)
            Sys::Drop("CM_LoadMap: leafs lump: leaf %i has area %i, outside -1 to %i", i, out.area, kMaxMapAreas - 1);
        // cm.numLeafSurfaces and cm.numLeafBrushes already hold the sizes of the file's lists
        // here, although the lists themselves are copied later. LoadFromMemory must set them
        // before this call, or every leaf with a non-empty range would drop.
        CheckRange(Lump::Leafs, i, "leaf surfaces", out.firstLeafSurface, out.numLeafSurfaces, cm.numLeafSurfaces);
        CheckRange(Lump::Leafs, i, "leaf brushes", out.firstLeafBrush, out.numLeafBrushes, cm.numLeafBrushes);
        maxCluster = std::max(maxCluster, out.cluster);
        maxArea = std::max(maxArea, out.area);
    }
    cm.numLeafs = in.Count();
    // The counts follow from the highest numbers in use: leafs with areas -1, 0 and 2 give three
    // areas, and area 1 exists although no leaf is in it. If every leaf has -1, the count is 0.
    // LoadVisibility may still raise the cluster count.
    cm.numClusters = maxCluster + 1;
    cm.numAreas = maxArea + 1;
    cm.areas = CM_AllocArray<cArea_t>(cm.numAreas);
    // One counter for each ordered pair of areas, so 3 areas take 9 entries. The area limit
    // checked above caps the table at 256 x 256.
    cm.areaPortals = CM_AllocArray<int32_t>(static_cast<size_t>(cm.numAreas) * cm.numAreas);
}

// Types 0 to 2 let CM_PointLeafnum read one coordinate instead of computing a dot product. That
// shortcut is right only for a normal of exactly +1 on the axis: for -1 the sign of the distance
// would flip, so such a plane gets type 3 and takes the full product.
int PlaneTypeForNormal(const vec3_t normal)
{
    if (normal[0] == 1.0f)
        return 0;
    if (normal[1] == 1.0f)
        return 1;
    if (normal[2] == 1.0f)
        return 2;
    // A zero normal gets a type of its own. Being above 2, it still takes the dot product path in
    // CM_PointLeafnum.
    if (normal[0] == 0.0f && normal[1] == 0.0f && normal[2] == 0.0f)
        return 4;
    return 3;
}

void LoadPlanes(const BspFile& bsp)
{
    LumpRecords in = WholeRecords(bsp, Lump::Planes, kPlaneSize, "MOD_LoadBmodel: funny lump size");
    if (in.Count() < 1)
        Sys::Drop("Map with no planes");
    // The box hull's planes are reserved now because brush sides and nodes keep pointers into this
    // table, so it cannot be moved to grow later.
    cm.planes = CM_AllocArray<cplane_t>(static_cast<size_t>(in.Count()) + kBoxPlanes);
    cm.numPlanes = in.Count();
    for (int32_t i = 0; i < in.Count(); i++) {
        cplane_t& out = cm.planes[i];
        for (int axis = 0; axis < 3; axis++)
            out.normal[axis] = in.Float(i, axis);
        out.dist = in.Float(i, 3);
        out.type = static_cast<uint8_t>(PlaneTypeForNormal(out.normal));
        // Reads the normal, so it has to follow the loop that fills it.
        SetPlaneSignbits(&out);
    }
}

void LoadBrushSides(const BspFile& bsp)
{
    LumpRecords in = WholeRecords(bsp, Lump::BrushSides, kBrushSideSize, "MOD_LoadBmodel: funny lump size");
    // LoadBrushes stores pointers into this table as well, so the six sides of the box hull are
    // part of the first allocation.
    cm.brushsides = CM_AllocArray<cbrushside_t>(static_cast<size_t>(in.Count()) + kBoxBrushSides);
    for (int32_t i = 0; i < in.Count(); i++) {
        int32_t planeNum = in.Int(i, 0);
        int32_t shaderNum = in.Int(i, 1);
        CheckIndex(Lump::BrushSides, i, "plane", planeNum, cm.numPlanes);
        if (shaderNum < 0 || shaderNum >= cm.numShaders)
            Sys::Drop("CMod_LoadBrushSides: bad shaderNum: %i", shaderNum);
        cm.brushsides[i].plane = &cm.planes[planeNum];
        // The flags are copied, so a trace that hits a side does not need the shader table.
        cm.brushsides[i].surfaceFlags = cm.shaders[shaderNum].surfaceFlags;
    }
    cm.numBrushSides = in.Count();
}

void LoadBrushes(const BspFile& bsp)
{
    LumpRecords in = WholeRecords(bsp, Lump::Brushes, kBrushSize, "MOD_LoadBmodel: funny lump size");
    cm.brushes = CM_AllocArray<cbrush_t>(static_cast<size_t>(in.Count()) + kBoxBrushes);
    for (int32_t i = 0; i < in.Count(); i++) {
        cbrush_t& out = cm.brushes[i];
        int32_t firstSide = in.Int(i, 0);
        out.numsides = in.Int(i, 1);
        out.shaderNum = in.Int(i, 2);
        // Has to come before sides is set and before the bounds read sides 0 to 5 through it.
        CheckRange(Lump::Brushes, i, "brush sides", firstSide, out.numsides, cm.numBrushSides);
        // The bounds come from the first six sides, the axial ones.
        if (out.numsides < 6)
            Sys::Drop("CM_LoadMap: brushes lump: record %i has %i sides, fewer than the 6 of its bounds", i,
                out.numsides);
        if (out.shaderNum < 0 || out.shaderNum >= cm.numShaders)
            Sys::Drop("CMod_LoadBrushes: bad shaderNum: %i", out.shaderNum);
        out.sides = &cm.brushsides[firstSide];
        out.contents = cm.shaders[out.shaderNum].contentFlags;
        // Sides come in pairs per axis, the lower face first. The lower face looks down the axis,
        // so its distance is the negated coordinate: a brush from x = 16 to x = 64 has distances
        // -16 and 64 on sides 0 and 1, which gives the bounds 16 and 64.
        for (int axis = 0; axis < 3; axis++) {
            out.bounds[0][axis] = -out.sides[axis * 2].plane->dist;
            out.bounds[1][axis] = out.sides[axis * 2 + 1].plane->dist;
        }
    }
    cm.numBrushes = in.Count();
}

// The map's own index list, a free entry for the box hull, then room for the submodels.
int32_t* CopyIndexList(const LumpRecords& in, int64_t extra)
{
    // With 100 entries in the file and 3 for submodels the table has 104: 0 to 99 are the map's,
    // 100 is the free one, and 101 to 103 are left for LoadSubmodels to fill.
    int32_t* table = CM_AllocArray<int32_t>(static_cast<size_t>(in.Count() + 1 + extra));
    for (int32_t i = 0; i < in.Count(); i++)
        table[i] = in.Int(i, 0);
    return table;
}

void LoadSubmodels(const LoadState& state)
{
    LumpRecords in = WholeRecords(state.bsp, Lump::Models, kModelSize, "CMod_LoadSubmodels: funny lump size");
    if (in.Count() < 1)
        Sys::Drop("Map with no models");
    // Each brush and surface belongs to one model at most, so the lists of the submodels
    // together hold no more entries than the map has; the copies stay as small as the file.
    int64_t subBrushes = 0;
    // The sums are 64 bits wide because many models can each name a large range, and a wrapped
    // total would slip under the limit below.
    int64_t subSurfaces = 0;
    for (int32_t i = 0; i < in.Count(); i++) {
        CheckRange(Lump::Models, i, "surfaces", in.Int(i, 6), in.Int(i, 7), state.numSurfaces);
        CheckRange(Lump::Models, i, "brushes", in.Int(i, 8), in.Int(i, 9), cm.numBrushes);
        // The world's ranges are checked like the others but not added up, since model 0 gets no
        // list of its own: its brushes are reached through the leafs of the tree.
        if (i == 0)
            continue;
        subSurfaces += in.Int(i, 7);
        subBrushes += in.Int(i, 9);
    }
    // Must pass before the copies below are made, because these totals set how much room they
    // reserve.
    if (subBrushes > cm.numBrushes || subSurfaces > state.numSurfaces)
        Sys::Drop("CM_LoadMap: models lump: the submodels list %lld brushes and %lld surfaces, more than the map's "
                  "%i and %i", static_cast<long long>(subBrushes), static_cast<long long>(subSurfaces), cm.numBrushes,
            state.numSurfaces);

    // The counts cover only the map's own entries and leave out what is appended for submodels.
    // InitBoxHull relies on this, as it writes the box brush at index cm.numLeafBrushes.
    cm.numLeafBrushes = state.leafBrushes.Count();
    cm.leafbrushes = CopyIndexList(state.leafBrushes, subBrushes);
    cm.numLeafSurfaces = state.leafSurfaces.Count();
    cm.leafsurfaces = CopyIndexList(state.leafSurfaces, subSurfaces);
    // Both lists skip one entry after the map's own, matching the free entry that CopyIndexList
    // reserves. In the brush list it belongs to the box hull.
    int32_t nextBrush = cm.numLeafBrushes + kBoxLeafBrushes;
    int32_t nextSurface = cm.numLeafSurfaces + 1;

    cm.cmodels = CM_AllocArray<cmodel_t>(in.Count());
    cm.numSubModels = in.Count();
    for (int32_t i = 0; i < in.Count(); i++) {
        cmodel_t& out = cm.cmodels[i];
        for (int axis = 0; axis < 3; axis++) {
            // Widened so that the bounds hold everything the model's brushes touch.
            out.mins[axis] = in.Float(i, axis) - 1;
            out.maxs[axis] = in.Float(i, 3 + axis) + 1;
        }
        if (i == 0)
            continue;
        // A submodel names a run of consecutive brushes, while a leaf refers to a range of the
        // index list, so the run is written out as indexes. With 100 leaf brushes, a first
        // submodel of 3 brushes from brush 40 gets entries 101 to 103 holding 40, 41 and 42. Its
        // leaf then reads like any leaf of the tree.
        out.leaf.firstLeafBrush = nextBrush;
        out.leaf.numLeafBrushes = in.Int(i, 9);
        for (int32_t k = 0; k < out.leaf.numLeafBrushes; k++)
            cm.leafbrushes[nextBrush++] = in.Int(i, 8) + k;
        out.leaf.firstLeafSurface = nextSurface;
        out.leaf.numLeafSurfaces = in.Int(i, 7);
        for (int32_t k = 0; k < out.leaf.numLeafSurfaces; k++)
            cm.leafsurfaces[nextSurface++] = in.Int(i, 6) + k;
    }
}

// Runs after the planes and leafs, whose counts bound the references. Children may point forward
// to nodes not read yet, so they are checked against the lump's count, not cm.numNodes.
void LoadNodes(const BspFile& bsp)
{
    LumpRecords in = WholeRecords(bsp, Lump::Nodes, kNodeSize, "MOD_LoadBmodel: funny lump size");
    if (in.Count() < 1)
        Sys::Drop("Map has no nodes");
    cm.nodes = CM_AllocArray<cNode_t>(in.Count());
    // How often each node is entered: once as the root or as a child. A second entry means a
    // cycle or a branch shared by two parents, either of which would make walks and traces
    // through the tree loop or blow up.
    auto* entries = CM_AllocArray<uint8_t>(in.Count());
    // The root counts as entered before the loop, so a node that names node 0 as its child is
    // refused at once. The counts must start at zero, which is left to CM_AllocArray.
    entries[0] = 1;
    for (int32_t i = 0; i < in.Count(); i++) {
        cNode_t& out = cm.nodes[i];
        int32_t planeNum = in.Int(i, 0);
        CheckIndex(Lump::Nodes, i, "plane", planeNum, cm.numPlanes);
        out.plane = &cm.planes[planeNum];
        for (int side = 0; side < 2; side++) {
            int32_t child = in.Int(i, 1 + side);
            out.children[side] = child;
            if (child < 0) {
                // Leaf numbers are stored as -1 - leaf, so that leaf 0 can be told from node 0:
                // child -1 is leaf 0 and child -3 is leaf 2.
                CheckIndex(Lump::Nodes, i, "leaf", -1 - child, cm.numLeafs);
                continue;
            }
            CheckIndex(Lump::Nodes, i, "node", child, in.Count());
            // A byte is enough, since the second entry already drops. Passing this for every child
            // means that whatever can be reached from node 0 is a tree, which bounds the walk of
            // CM_PointLeafnum by the number of nodes.
            if (entries[child]++ != 0)
                Sys::Drop("CM_LoadMap: nodes lump: node %i is entered twice, the tree has a cycle or a shared branch",
                    child);
        }
    }
    cm.numNodes = in.Count();
}

void LoadEntityString(const BspFile& bsp, std::string_view entityText)
{
    std::span<const uint8_t> lump = bsp.Bytes(Lump::Entities);
    // A text passed in replaces the lump as a whole; the two are not merged. An empty text means
    // there is no replacement.
    std::string_view text = !entityText.empty() ? entityText
                                                : std::string_view(reinterpret_cast<const char*>(lump.data()), lump.size());
    // The extra byte is the terminator. It is not written here but has to come zeroed from
    // CM_AllocArray, and ParseWorldspawn gets the string without a length.
    cm.entityString = CM_AllocArray<char>(text.size() + 1);
    std::memcpy(cm.entityString, text.data(), text.size());
    // Counts the characters without the terminator.
    cm.numEntityChars = static_cast<int32_t>(text.size());
}

void LoadVisibility(const BspFile& bsp)
{
    std::span<const uint8_t> lump = bsp.Bytes(Lump::Visibility);
    // An empty lump is valid. The row length is rounded up to a multiple of 32 bytes, so 40
    // clusters get 64 bytes where 5 would hold their bits. cm.vised stays false, which makes
    // CM_ClusterVisibility return this one row for every cluster instead of stepping past it.
    if (lump.empty()) {
        // Everything sees everything: one row, which every cluster gets.
        cm.clusterBytes = (cm.numClusters + 31) & ~31;
        cm.visibility = CM_AllocArray<uint8_t>(cm.clusterBytes);
        std::memset(cm.visibility, 0xFF, cm.clusterBytes);
        return;
    }
    if (lump.size() < 8)
        Sys::Drop("CM_LoadMap: visibility lump: %zu bytes are too few for its header", lump.size());
    // The header is two 4-byte numbers, read as two records of one word each. The size test above
    // makes taking the first 8 bytes valid.
    LumpRecords header(lump.first(8), 4);
    int32_t numClusters = header.Int(0, 0);
    int32_t clusterBytes = header.Int(1, 0);
    // Each row needs a bit for every cluster, every leaf's cluster needs a row, and the rows
    // must fit the lump.
    if (numClusters < 1 || clusterBytes < (static_cast<int64_t>(numClusters) + 7) / 8
        || static_cast<int64_t>(numClusters) * clusterBytes > static_cast<int64_t>(lump.size() - 8))
        Sys::Drop("CM_LoadMap: visibility lump: %i clusters of %i bytes do not fit its %zu bytes", numClusters,
            clusterBytes, lump.size());
    // The lump may have more clusters than the leafs use, but not fewer, or a leaf's cluster would
    // have no row. With fewer rows, CM_ClusterVisibility would answer with the first row for that
    // leaf.
    if (numClusters < cm.numClusters)
        Sys::Drop("CM_LoadMap: visibility lump: %i clusters, but the leafs use %i", numClusters, cm.numClusters);
    cm.vised = true;
    // Replaces the count taken from the leafs, so that it matches the number of rows copied below
    // and stays the right bound in CM_ClusterVisibility.
    cm.numClusters = numClusters;
    cm.clusterBytes = clusterBytes;
    // The rows were shown above to fit behind the header, so the copy stays inside the lump. Bytes
    // after the last row are ignored.
    size_t rows = static_cast<size_t>(numClusters) * clusterBytes;
    cm.visibility = CM_AllocArray<uint8_t>(rows);
    std::memcpy(cm.visibility, lump.data() + 8, rows);
}

// The positions of count draw vertices from first on; the range was checked.
std::unique_ptr<vec3_t[]> VertexPositions(const LumpRecords& verts, int32_t first, int32_t count)
{
    // Copies only the positions, packed together, since each draw vertex record holds further data
    // that the facet builders do not take.
    auto positions = std::make_unique<vec3_t[]>(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; k++) {
        for (int axis = 0; axis < 3; axis++)
            positions[k][axis] = verts.Float(first + k, axis);
    }
    return positions;
}

const cSurfaceCollide_t* LoadPatch(const LumpRecords& in, const LumpRecords& verts, int32_t i)
{
    int32_t firstVert = in.Int(i, 3);
    int32_t width = in.Int(i, 24);
    int32_t height = in.Int(i, 25);
    if (width < 1 || height < 1)
        Sys::Drop("CM_LoadMap: surfaces lump: record %i is a patch of %i x %i points", i, width, height);
    // Multiplied in 64 bits: 65536 x 65536 is 4294967296, which would come out as 0 in 32 bits and
    // pass. Once this test is through, the plain int products below are at most 4096.
    if (static_cast<int64_t>(width) * height > kMaxPatchVerts)
        Sys::Drop("CMod_LoadSurfaces: MAX_PATCH_VERTS");
    CheckRange(Lump::Surfaces, i, "draw vertices", firstVert, width * height, verts.Count());
    // The position array is a temporary that is freed when this statement ends, so the facets must
    // not keep a pointer into it.
    return CM_GeneratePatchFacets(width, height, VertexPositions(verts, firstVert, width * height).get());
}

const cSurfaceCollide_t* LoadTriangleSoup(const LumpRecords& in, const LumpRecords& verts, const LumpRecords& indexes,
    int32_t i)
{
    int32_t firstVert = in.Int(i, 3);
    int32_t numVerts = in.Int(i, 4);
    int32_t firstIndex = in.Int(i, 5);
    int32_t numIndexes = in.Int(i, 6);
    if (numVerts > kMaxSoupVertexes)
        Sys::Drop("CMod_LoadSurfaces: SHADER_MAX_VERTEXES");
    if (numIndexes > kMaxSoupIndexes)
        Sys::Drop("CMod_LoadSurfaces: SHADER_MAX_INDEXES");
    // Also refuses negative counts, which the two limits above let through. It must run before the
    // vector is sized, where -1 converted to size_t would be an enormous length.
    CheckRange(Lump::Surfaces, i, "draw vertices", firstVert, numVerts, verts.Count());
    CheckRange(Lump::Surfaces, i, "draw indexes", firstIndex, numIndexes, indexes.Count());
    std::vector<int32_t> soupIndexes(static_cast<size_t>(numIndexes));
    for (int32_t k = 0; k < numIndexes; k++) {
        soupIndexes[k] = indexes.Int(firstIndex + k, 0);
        // Soup indexes count from the soup's own first vertex, not from the start of the lump.
        // With firstVert 500 and numVerts 4, index 3 means draw vertex 503 and index 4 drops.
        if (soupIndexes[k] < 0 || soupIndexes[k] >= numVerts)
            Sys::Drop("CMod_LoadSurfaces: Bad index in trisoup surface");
    }
    return CM_GenerateTriangleSoupCollide(
        numVerts, VertexPositions(verts, firstVert, numVerts).get(), numIndexes, soupIndexes.data());
}

void LoadSurfaces(const LoadState& state)
{
    const char* funny = "CMod_LoadSurfaces: funny lump size";
    // The three lumps are tested for whole records even if no surface collides, so a map with a
    // damaged vertex or index lump drops in every case.
    LumpRecords in = WholeRecords(state.bsp, Lump::Surfaces, kSurfaceSize, funny);
    LumpRecords verts = WholeRecords(state.bsp, Lump::DrawVerts, kDrawVertSize, funny);
    LumpRecords indexes = WholeRecords(state.bsp, Lump::DrawIndexes, kIndexSize, funny);
    cm.surfaces = CM_AllocArray<cSurface_t*>(in.Count());
    cm.numSurfaces = in.Count();
    // cm.perPolyCollision comes from the entity text, so that has to be parsed before the surfaces
    // are loaded. If neither switch is set, soups are skipped without a look at their vertex and
    // index ranges.
    bool soupsCollide = cm.perPolyCollision || cm_forceTriangles.Get();
    for (int32_t i = 0; i < in.Count(); i++) {
        int32_t type = in.Int(i, 2);
        int32_t shaderNum = in.Int(i, 0);
        const cSurfaceCollide_t* collide = nullptr;
        if (type == static_cast<int32_t>(CollisionSurfaceType::Patch))
            collide = LoadPatch(in, verts, i);
        else if (type == static_cast<int32_t>(CollisionSurfaceType::TriangleSoup) && soupsCollide)
            collide = LoadTriangleSoup(in, verts, indexes, i);
        else
            continue;
        // Only surfaces that get a collision form have their shader checked; the others have left
        // the loop above, and their entry in cm.surfaces stays null.
        CheckIndex(Lump::Surfaces, i, "shader", shaderNum, cm.numShaders);
        auto* surface = CM_AllocArray<cSurface_t>(1);
        surface->type = static_cast<CollisionSurfaceType>(type);
        surface->surfaceFlags = cm.shaders[shaderNum].surfaceFlags;
        surface->contents = cm.shaders[shaderNum].contentFlags;
        surface->sc = collide;
        cm.surfaces[i] = surface;
    }
}

// The brush that box traces use: six sides on twelve planes past the map's own, placed by
// the traces before each use.
void InitBoxHull()
{
    // The box takes the entry just past the map's brushes, and its sides, planes and leaf brush
    // entry likewise follow theirs. The counts are not raised, so loops over the map's tables do
    // not meet it. They must be final here, or a loader would write over the box.
    cbrush_t& box = cm.brushes[cm.numBrushes];
    box.numsides = 6;
    box.sides = &cm.brushsides[cm.numBrushSides];
    box.contents = kBoxContents;
    cm.leafbrushes[cm.numLeafBrushes] = cm.numBrushes;
    for (int k = 0; k < 6; k++) {
        // Each side has a pair of planes, one facing up its axis and one down, and picks the first
        // when k is even, the second when k is odd. Over the six sides that selects planes 0, 3,
        // 4, 7, 8 and 11 of the twelve, facing +x, -x, +y, -y, +z and -z.
        int side = k & 1;
        cbrushside_t& boxSide = cm.brushsides[cm.numBrushSides + k];
        boxSide.plane = &cm.planes[cm.numPlanes + k * 2 + side];
        boxSide.surfaceFlags = 0;

        cplane_t& front = cm.planes[cm.numPlanes + k * 2];
        // Only one component of the normal is written, so the other two must already be zero.
        // Distances are not set here.
        front.type = static_cast<uint8_t>(k >> 1);
        front.normal[k >> 1] = 1;
        SetPlaneSignbits(&front);
        cplane_t& back = cm.planes[cm.numPlanes + k * 2 + 1];
        // Types 3 to 5 mark the planes facing down an axis. They are not below 3, so code that
        // reads a single coordinate for axial planes does not mistake them for the upward ones.
        back.type = static_cast<uint8_t>(3 + (k >> 1));
        back.normal[k >> 1] = -1;
        SetPlaneSignbits(&back);
    }
}

// The counts not set here stay 0 from CM_ClearMap, so InitBoxHull puts its entries at the start of
// each table. With no nodes, CM_PointLeafnum answers leaf 0 for every point, and that leaf's
// zeroed record puts it in cluster 0 and area 0.
void BuildEmptyModel()
{
    cm.numLeafs = 1;
    cm.numClusters = 1;
    cm.numAreas = 1;
    cm.numSubModels = 1;
    cm.cmodels = CM_AllocArray<cmodel_t>(1);
    // Tables for the one leaf, its area and cluster and the box hull, so that every query
    // has something to read.
    cm.leafs = CM_AllocArray<cLeaf_t>(1 + kBoxLeafs);
    cm.areas = CM_AllocArray<cArea_t>(1);
    cm.areaPortals = CM_AllocArray<int32_t>(1);
    // The same rounding that LoadVisibility applies to a single cluster: (1 + 31) & ~31 is 32.
    cm.clusterBytes = 32;
    cm.visibility = CM_AllocArray<uint8_t>(cm.clusterBytes);
    std::memset(cm.visibility, 0xFF, cm.clusterBytes);
    cm.planes = CM_AllocArray<cplane_t>(kBoxPlanes);
    cm.brushsides = CM_AllocArray<cbrushside_t>(kBoxBrushSides);
    cm.brushes = CM_AllocArray<cbrush_t>(kBoxBrushes);
    cm.leafbrushes = CM_AllocArray<int32_t>(kBoxLeafBrushes);
    cm.leafsurfaces = CM_AllocArray<int32_t>(1);
    cm.entityString = CM_AllocArray<char>(1);
}

void LoadFromMemory(std::string_view name, std::span<const uint8_t> file, std::string_view entityText)
{
    // Comes before the file is opened, so that a refused file does not leave the previous map's
    // tables behind, and so that counts and flags the loaders do not set start at zero.
    CM_ClearMap();
    if (name.empty()) {
        BuildEmptyModel();
        InitBoxHull();
        CM_FloodAreaConnections();
        return;
    }
    BspFile bsp = BspFile::Open(name, file);
    if (bsp.Version() != Bsp::kVersionYkw && bsp.Version() != Bsp::kVersionXv7)
        Sys::Drop("CM_LoadMap: %s has wrong version number (%i should be %i for Ykw or %i for Xv7)", name,
            bsp.Version(), Bsp::kVersionYkw, Bsp::kVersionXv7);

    // The index lists are checked against these tables before they are loaded.
    int32_t numBrushesInFile = WholeRecords(bsp, Lump::Brushes, kBrushSize, "MOD_LoadBmodel: funny lump size").Count();
    int32_t numSurfacesInFile
        = WholeRecords(bsp, Lump::Surfaces, kSurfaceSize, "CMod_LoadSurfaces: funny lump size").Count();
    // Shaders go first and planes precede brush sides and nodes, so each flag and plane pointer is
    // taken from a filled table. Submodels need the brush count, and visibility needs the clusters
    // found in the leafs.
    LoadShaders(bsp);
    LoadState state {bsp, CheckIndexList(bsp, Lump::LeafBrushes, "brush", numBrushesInFile),
        CheckIndexList(bsp, Lump::LeafSurfaces, "surface", numSurfacesInFile), numSurfacesInFile,
        bsp.Records(Lump::DrawVerts, kDrawVertSize).Count()};
    // The leafs check their ranges of these lists, which are copied with the submodels.
    cm.numLeafBrushes = state.leafBrushes.Count();
    cm.numLeafSurfaces = state.leafSurfaces.Count();
    LoadLeafs(bsp);
    LoadPlanes(bsp);
    LoadBrushSides(bsp);
    LoadBrushes(bsp);
    LoadSubmodels(state);
    LoadNodes(bsp);
    LoadEntityString(bsp, entityText);
    cm.perPolyCollision = Collision::detail::ParseWorldspawn(cm.entityString);
    LoadVisibility(bsp);
    LoadSurfaces(state);
    InitBoxHull();
    // Runs last, on the area tables made with the leafs. All portal counts start closed, so it
    // sets the areas up before anything opens a portal.
    CM_FloodAreaConnections();
}

} // namespace

void CM_ClearMap()
{
    // Frees the tables first and then drops the pointers to them. Pointers that others took from
    // cm, such as a visibility row, are invalid after this call.
    CM_FreeAllocations();
    cm = {};
}

void CM_LoadMapFromMemory(std::string_view name, std::span<const uint8_t> bsp, std::string_view entityText)
{
    try {
        LoadFromMemory(name, bsp, entityText);
    } catch (...) {
        // A model that failed part of the way holds tables that nothing checked yet.
        CM_ClearMap();
        // Passes on the same exception, whether it is a drop or a failed allocation. The caller
        // sees the reason, and cm is empty with zero leafs.
        throw;
    }
}

void CM_LoadMap(std::string_view name)
{
    cmLogger.Debug("CM_LoadMap(%s)", name);
    if (name.empty()) {
        // An empty name is not an error: it gives the one-leaf model without reading a file.
        CM_LoadMapFromMemory(name, {}, {});
        return;
    }
    std::string path = "maps/" + std::string(name) + ".bsp";
    std::error_code err;
    std::string bytes = FS::PakPath::ReadFile(path, err);
    // A map that cannot be read drops here, before cm has been cleared, so the model loaded
    // earlier is still in place.
    if (err)
        Sys::Drop("Could not load %s", path);
    std::string entityText = FS::PakPath::ReadFile("maps/" + std::string(name) + ".ent", err);
    // The .ent file is optional, so only errors other than its absence drop. Without it the entity
    // text is empty and the map's own lump is used.
    if (err && err != FS::filesystem_error::no_such_file)
        Sys::Drop("Could not read file 'maps/%s.ent': %s", name, err.message());
    // The loaders copy what they keep out of these buffers, so both strings only need to last
    // until this call returns.
    CM_LoadMapFromMemory(name, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, entityText);
}
