/*
 * Sorts spheres and boxes into inside, clipped or outside by the inward-facing planes of the
 * view's frustums[0], and finds the fog volume a box lies in. Shapes given in an entity's frame
 * are first moved to world space, where the planes are. Outside is answered when a single plane
 * has the whole shape behind it; a shape that no one plane rejects counts as clipped or inside.
 */
#include "engine/renderer/view/Culling.h"

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Plane.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/view/FogVolume.h"

using namespace Renderer::detail;

namespace {

bool CullingOff()
{
    return Cvar_VariableValueOr("r_nocull", 0.0f) != 0.0f;
}

// The axis vectors are the local axes in world space. They are used as they are, so a scaled axis
// scales the point, while the radius of R_CullLocalSphere stays unscaled.
void LocalPointToWorld(const orientationRecord_t& orientation, const vec3_t local, vec3_t world)
{
    for (int i = 0; i < 3; ++i) {
        world[i] = orientation.origin[i] + local[0] * orientation.axis[0][i] + local[1] * orientation.axis[1][i]
            + local[2] * orientation.axis[2][i];
    }
}

// The world box of the eight corners of a local box.
void LocalBoxToWorld(const orientationRecord_t& orientation, const vec3_t bounds[2], vec3_t world[2])
{
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of corner pick mins or maxs for x, y and z: corner 5 is binary 101, so maxs x,
        // mins y, maxs z.
        const vec3_t local = {bounds[corner & 1][0], bounds[(corner >> 1) & 1][1], bounds[(corner >> 2) & 1][2]};
        vec3_t point;
        LocalPointToWorld(orientation, local, point);
        // The first corner seeds both ends, so old contents of world never widen the box.
        if (corner == 0) {
            Set3(world[0], point[0], point[1], point[2]);
            Set3(world[1], point[0], point[1], point[2]);
        }
        AddPointToBounds(point, world[0], world[1]);
    }
}

} // namespace

int R_CullLocalSphere(const viewParms_t& view, const orientationRecord_t& orientation, const vec3_t point, float radius)
{
    if (CullingOff())
        return kCullClip;
    vec3_t world;
    LocalPointToWorld(orientation, point, world);
    bool clipped = false;
    for (int i = 0; i < kFrustumCullPlanes; ++i) {
        const cplane_t& plane = view.frustums[0][i];
        const float distance = Dot3(world, plane.normal) - plane.dist;
        // A sphere that just touches the plane from behind, at exactly -radius, still counts as
        // clipped.
        if (distance < -radius)
            return kCullOutside;
        if (distance <= radius)
            clipped = true;
    }
    return clipped ? kCullClip : kCullInside;
}

int R_CullEntityBox(const viewParms_t& view, const orientationRecord_t& orientation, const vec3_t bounds[2])
{
    // R_CullWorldBox checks this too; asking here spares the corner transform.
    if (CullingOff())
        return kCullClip;
    vec3_t world[2];
    LocalBoxToWorld(orientation, bounds, world);
    return R_CullWorldBox(view, world);
}

int R_CullWorldBox(const viewParms_t& view, const vec3_t worldBounds[2])
{
    if (CullingOff())
        return kCullClip;
    bool clipped = false;
    for (int i = 0; i < kFrustumCullPlanes; ++i) {
        const int side = BoxOnPlaneSide(worldBounds[0], worldBounds[1], &view.frustums[0][i]);
        // Side 2 is wholly behind the plane and 3 is across it. A crossing must not end the loop,
        // since a later plane may still reject the box.
        if (side == 2)
            return kCullOutside;
        if (side == 3)
            clipped = true;
    }
    return clipped ? kCullClip : kCullInside;
}

void R_TransformEntityBounds(trRefEntity_t& entity, const orientationRecord_t& orientation)
{
    LocalBoxToWorld(orientation, entity.localBounds, entity.worldBounds);
}

int R_FogForBox(bool hasWorldModel, std::span<const fogVolume_t> fogs, const vec3_t bounds[2])
{
    if (!hasWorldModel)
        return 0;
    // Entry 0 means no fog, so it is skipped and 0 is free to be the answer for none.
    for (size_t i = 1; i < fogs.size(); ++i) {
        const fogVolume_t& fog = fogs[i];
        bool overlaps = true;
        for (int axis = 0; axis < 3; ++axis) {
            if (!(bounds[0][axis] < fog.bounds[1][axis] && fog.bounds[0][axis] < bounds[1][axis]))
                overlaps = false;
        }
        if (overlaps)
            return static_cast<int>(i);
    }
    return 0;
}
