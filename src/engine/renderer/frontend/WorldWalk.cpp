/*
 * Finds the world surfaces a view may see and appends them to the draw surface list. The viewer's
 * cluster selects a visibility row, which marks the potentially visible leaves and their parents
 * with a count; the tree walk follows nodes carrying that count, drops boxes outside the frustum
 * and adds the surfaces of the leaves it reaches. Marks live in a small cache of slots, so a
 * return to a recent cluster can reuse them. Counters replace clearing: raising a slot's count
 * makes its old marks stale, and a new tr.viewCount lets surfaces be added again.
 */
#include "engine/renderer/frontend/WorldWalk.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"
#include "engine/renderer/frontend/DrawSurfaceList.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/view/Culling.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/world/WorldSurface.h"

using namespace Renderer::detail;

namespace {

constexpr int kNoWorldModel = 0x1;
constexpr int kSkyBoxView = 0x8;
// One bit per culling plane; a set bit means boxes further down the tree still have to be tested
// against it.
constexpr int kAllPlanes = (1 << kFrustumCullPlanes) - 1;
// How far behind its plane a face may lie and still be drawn: the plane's epsilon in the
// map tools, so faces a tool moved slightly stay.
constexpr float kFacePlaneEpsilon = 8.0f;

bool LegacyOn(const char* name)
{
    return Cvar_FindVar(name)->intValue != 0;
}

// A row holds one bit per cluster, lowest bit first: cluster 13 is bit 5 of byte 1. The cluster
// must not be negative.
bool ClusterSet(const std::uint8_t* row, int cluster)
{
    return (row[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

bool InVisibleSet(const vec3_t a, const vec3_t b, const std::uint8_t* rows)
{
    const bspWorld_t* world = R_WorldState().world;
    if (!world || world->numNodes == 0)
        return false;
    const int from = R_PointInLeaf(a)->cluster;
    const int to = R_PointInLeaf(b)->cluster;
    // A viewer outside the cluster range, or a map without visibility data, gets the all-visible
    // row; rows is used only when world->vis is set.
    const std::uint8_t* row = world->novis;
    if (world->vis && from >= 0 && from < world->numClusters)
        row = rows + static_cast<std::ptrdiff_t>(from) * world->clusterBytes;
    // The all-visible row covers every cluster; outside the map is no cluster at all.
    return to >= 0 && ClusterSet(row, to);
}

// A set bit hides the area: area 9 is bit 1 of byte 1. Area -1 counts as not hidden, while other
// numbers outside 0 to 255 have no bit and count as hidden.
bool AreaHidden(int area)
{
    if (area < 0 || area >= 256)
        return area != -1;
    return (tr.refdef.areaMask[area >> 3] & (1 << (area & 7))) != 0;
}

// Culls by the surface's plane and bounds; true when it may be seen.
bool SurfaceFacesView(const worldSurface_t& surface, int planeBits)
{
    const SurfaceType kind = *surface.data;
    switch (kind) {
    case SurfaceType::Grid:
        if (LegacyOn("r_nocurves"))
            return false;
        break;
    case SurfaceType::Face: {
        if (!LegacyOn("r_facePlaneCull"))
            break;
        const auto& face = *reinterpret_cast<const faceSurface_t*>(surface.data);
        // The viewer's signed distance from the plane. Under cull mode 0 a viewer at -10 loses the
        // face and one at -5 keeps it; mode 2 mirrors this, and a surface without a shader is
        // treated as mode 0.
        const float d = Dot3(tr.orientation.viewOrigin, face.plane.normal) - face.plane.dist;
        const int cull = surface.shader ? surface.shader->cullMode : 0;
        if ((cull == 0 && d < -kFacePlaneEpsilon) || (cull == 2 && d > kFacePlaneEpsilon))
            return false;
        break;
    }
    case SurfaceType::Triangles:
    case SurfaceType::VBOMesh:
        break;
    default:
        return false;
    }
    // With no bits left the enclosing node's box is inside the planes, so the surface's own bounds
    // need no test. The bits decide only whether the test is made; they are not passed on to it.
    if (!planeBits)
        return true;
    const vec3_t* bounds = nullptr;
    if (kind == SurfaceType::Face)
        bounds = reinterpret_cast<const faceSurface_t*>(surface.data)->bounds;
    else if (kind == SurfaceType::Grid)
        bounds = reinterpret_cast<const gridSurface_t*>(surface.data)->bounds;
    else if (kind == SurfaceType::Triangles)
        bounds = reinterpret_cast<const triSurface_t*>(surface.data)->bounds;
    else
        bounds = reinterpret_cast<const vboMeshSurface_t*>(surface.data)->bounds;
    const int cull = tr.currentEntity == &R_WorldEntity() ? R_CullWorldBox(tr.viewParms, bounds)
                                                          : R_CullEntityBox(tr.viewParms, tr.orientation, bounds);
    return cull != kCullOutside;
}

void R_AddLeafDrawSurfaces(const bspWorld_t& world, bspTreeNode_t& leaf, int planeBits)
{
    ++tr.pc.leafs;
    BoundsAdd(tr.viewParms.visBounds[0], tr.viewParms.visBounds[1], leaf.mins, leaf.maxs);
    for (int i = 0; i < leaf.numMarkSurfaces; ++i) {
        const int entry = leaf.firstMarkSurface + i;
        // Both arrays share the index: the viewSurfaces entry is what gets drawn, and the
        // markSurfaces entry, which may be a different surface, is stamped too, so it counts as
        // handled in this view.
        worldSurface_t& surface = *world.viewSurfaces[entry];
        R_AddWorldDrawSurface(surface, surface.fogIndex, planeBits);
        world.markSurfaces[entry]->viewCount = tr.viewCount;
    }
}

// A new visibility result in the cache's current slot: its count grows and the leaves it
// sees, with their parents, carry the new count.
void MarkLeavesInSlot(bspWorld_t& world, const bspTreeNode_t& viewLeaf)
{
    const int slot = tr.visIndex;
    const int cluster = viewLeaf.cluster;
    const int count = ++tr.visCounts[slot];
    tr.visClusters[slot] = cluster;
    if (r_showCluster.Get())
        Log::DefaultLogger().Notice("update cluster:%i  area:%i  index:%i", cluster, viewLeaf.area, slot);

    // Here the area mask is not consulted: the whole tree is marked except nodes with contents 1.
    if (LegacyOn("r_novis") || cluster == -1) {
        for (int i = 0; i < world.numNodes; ++i) {
            if (world.nodes[i].contents != 1)
                world.nodes[i].visCounts[slot] = count;
        }
        return;
    }
    const std::uint8_t* row = world.novis;
    if (world.vis && cluster >= 0 && cluster < world.numClusters)
        row = world.vis + static_cast<std::ptrdiff_t>(cluster) * world.clusterBytes;
    const bool skyBox = (tr.refdef.viewFlags & kSkyBoxView) != 0;
    // Only leaves have a cluster; their parents are marked on the way up.
    for (int i = world.numDecisionNodes; i < world.numNodes; ++i) {
        bspTreeNode_t& leaf = world.nodes[i];
        const int leafCluster = leaf.cluster;
        // A leaf whose cluster is outside the table passes this test, but its area can still rule
        // it out below.
        const bool visible = !world.vis || leafCluster < 0 || leafCluster >= world.numClusters
            || ClusterSet(row, leafCluster);
        if (!visible || leaf.area == -1 || AreaHidden(leaf.area))
            continue;
        // A sky box view adds its leaves at once and remembers them for later sky views, up to
        // kMaxSkyNodes. It marks no nodes, so the walk that follows stops at the root, and the
        // cache lookup rejects this slot because the viewer's leaf lacks its count.
        if (skyBox) {
            if (world.numSkyNodes < kMaxSkyNodes) {
                world.skyNodes[world.numSkyNodes++] = &leaf;
                R_AddLeafDrawSurfaces(world, leaf, kAllPlanes);
            }
            continue;
        }
        // A node that already has the count has marked parents, so the climb can stop there. The
        // walk needs the whole chain, since it turns back at an unmarked node.
        for (bspTreeNode_t* node = &leaf; node && node->visCounts[slot] != count; node = node->parent)
            node->visCounts[slot] = count;
    }
}

void R_MarkLeaves(bspWorld_t& world)
{
    const bspTreeNode_t& viewLeaf = *R_PointInLeaf(tr.viewParms.pvsOrigin);
    const int cluster = viewLeaf.cluster;
    const bool forced = r_showCluster.GetModifiedValue().has_value();

    // The marks were made under the old area mask, so the slots forget their clusters and the
    // result is built afresh in slot 0.
    if (tr.refdef.areaMaskChanged) {
        std::fill(std::begin(tr.visClusters), std::end(tr.visClusters), -1);
        tr.visIndex = 0;
        MarkLeavesInSlot(world, viewLeaf);
        return;
    }
    if (!forced) {
        for (int slot = 0; slot < kVisClusterCacheSize; ++slot) {
            // A result marks the viewer's own leaf; one that no longer does was made for
            // an earlier load of a world, whose leaves are gone.
            if (tr.visClusters[slot] != cluster || viewLeaf.visCounts[slot] != tr.visCounts[slot])
                continue;
            if (slot != tr.visIndex && r_showCluster.Get())
                Log::DefaultLogger().Notice("found cluster:%i  area:%i  index:%i", cluster, viewLeaf.area, slot);
            tr.visIndex = slot;
            return;
        }
    }
    // Nothing in the cache fits, so the slot after the current one is overwritten, wrapping round
    // at the end.
    tr.visIndex = (tr.visIndex + 1) % kVisClusterCacheSize;
    MarkLeavesInSlot(world, viewLeaf);
}

// Front to back: recurses into the near child and loops on the far one.
void R_WalkWorldNodes(bspWorld_t& world, bspTreeNode_t* node, int planeBits)
{
    renderFrameData_t& frame = *backEndData.frame[tr.smpFrame];
    const bool nocull = LegacyOn("r_nocull");
    const int count = tr.visCounts[tr.visIndex];
    while (node) {
        if (node->visCounts[tr.visIndex] != count)
            return;
        if (node->contents != -1 && node->numMarkSurfaces == 0)
            return;
        if (!nocull) {
            for (int i = 0; i < kFrustumCullPlanes; ++i) {
                if (!(planeBits & (1 << i)))
                    continue;
                // Side 2 is wholly behind the plane and ends the branch. Side 1 is wholly in
                // front, so the children, lying within this box, can skip the plane: clearing bit
                // 2 of 31 leaves 27. A box across the plane keeps the bit.
                const int side = BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.frustums[0][i]);
                if (side == 2)
                    return;
                if (side == 1)
                    planeBits &= ~(1 << i);
            }
        }
        if (frame.traversedNodes)
            frame.traversedNodes[frame.numTraversedNodes++] = node;
        if (node->contents != -1) {
            R_AddLeafDrawSurfaces(world, *node, planeBits);
            return;
        }
        const float d = Dot3(tr.viewParms.orientation.origin, node->plane->normal) - node->plane->dist;
        // The viewer's side is the near one; a viewer exactly on the plane belongs to child 1, as
        // in R_PointInLeaf.
        const int nearSide = d > 0 ? 0 : 1;
        R_WalkWorldNodes(world, node->children[nearSide], planeBits);
        node = node->children[nearSide ^ 1];
    }
}

} // namespace

void R_AddWorldDrawSurface(worldSurface_t& surface, int fogIndex, int planeBits)
{
    if (surface.viewCount == tr.viewCount)
        return;
    // Stamped before culling, so a surface rejected here is not tested again from another leaf in
    // the same view.
    surface.viewCount = tr.viewCount;
    if (!LegacyOn("r_nocull") && !SurfaceFacesView(surface, planeBits))
        return;
    R_AppendDrawSurface(reinterpret_cast<int*>(surface.data), surface.shader, surface.lightmapNum, fogIndex, true);
}

bspTreeNode_t* R_PointInLeaf(const vec3_t point)
{
    const bspWorld_t* world = R_WorldState().world;
    if (!world || world->numNodes == 0)
        Sys::Drop("R_PointInLeaf: bad model");
    bspTreeNode_t* node = world->nodes;
    while (node->contents == -1) {
        const float d = Dot3(point, node->plane->normal) - node->plane->dist;
        node = node->children[d > 0 ? 0 : 1];
    }
    return node;
}

bool R_InPVS(const vec3_t a, const vec3_t b)
{
    const bspWorld_t* world = R_WorldState().world;
    return world && InVisibleSet(a, b, world->vis);
}

bool R_InPVVS(const vec3_t a, const vec3_t b)
{
    const bspWorld_t* world = R_WorldState().world;
    return world && InVisibleSet(a, b, world->visTwoStep);
}

void R_AddWorldToView()
{
    bspWorld_t* world = R_WorldState().world;
    if (!LegacyOn("r_drawworld") || (tr.refdef.viewFlags & kNoWorldModel) || !world || world->numNodes == 0)
        return;
    tr.currentEntity = &R_WorldEntity();
    // The bounds start inside out, so the first leaf's box replaces them. The early return above
    // leaves them as the view brought them.
    Set3(tr.viewParms.visBounds[0], 99999, 99999, 99999);
    Set3(tr.viewParms.visBounds[1], -99999, -99999, -99999);

    if ((tr.refdef.viewFlags & kSkyBoxView) && world->numSkyNodes > 0) {
        for (int i = 0; i < world->numSkyNodes; ++i)
            R_AddLeafDrawSurfaces(*world, *world->skyNodes[i], kAllPlanes);
        return;
    }
    // Under r_lockpvs the marks of the current slot stay in force, while frustum culling still
    // follows the view.
    if (!LegacyOn("r_lockpvs"))
        R_MarkLeaves(*world);
    backEndData.frame[tr.smpFrame]->numTraversedNodes = 0;
    R_WalkWorldNodes(*world, world->nodes, kAllPlanes);
}
