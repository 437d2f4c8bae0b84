/*
 * Works out, for the current view, which surfaces each light may light or shadow, and records
 * every such pair as an interaction. R_BuildLightInteractions drives it: LightOfView picks the
 * record to write, SetupLight fills in the volume, scissor and shadow level or rejects the light,
 * the world walk and the entity loop append, and FinishInteractions drops or sorts the list. The
 * volume must be ready before anything is appended, because the culls read it and the records copy
 * the scissor. View, current entity, record array and counters are shared through tr.
 * RB_NextLightInteraction later steps through the records light by light.
 */
#include "engine/renderer/frontend/LightInteractions.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/frontend/EntitySurfaces.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/view/Culling.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Frustum.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/Projection.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/view/TangentSpace.h"
#include "engine/renderer/view/ViewOrientation.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/world/WorldSurface.h"
#include "engine/sys/GLimp.h"

using namespace Renderer::detail;

namespace {

// Values of a light's rlType. Their order matters: SetupLightView takes anything above
// kDirectional for a bad type.
constexpr int kOmni = 0;
constexpr int kProjective = 1;
constexpr int kDirectional = 2;
// A bit of the view's viewFlags, unlike the two below, which are bits of an entity's renderFlags.
constexpr int kNoWorldModel = 0x1;
constexpr int kThirdPerson = 0x2;
constexpr int kFirstPerson = 0x4;
// One bit for each cull plane of the view, the starting set of the world walk. Five planes, say,
// would give 31.
constexpr int kAllPlanes = (1 << kFrustumCullPlanes) - 1;
// How far behind its plane a face may lie and still take light, as in the view's face cull.
constexpr float kFacePlaneEpsilon = 8.0f;
// The empty scissor, and the bounds that no window position passes.
constexpr float kScissorEmpty = 100000000.0f;
// The bounds of an empty entity range: its box reaches every corner of the map space.
constexpr float kEmptyBounds = 99999.0f;
// A directional light's origin lies this far back along its direction.
constexpr float kDirectionalDistance = 10000.0f;
constexpr std::uint16_t kMaxLightInteractions = 0xffff;

// Stamped on the world surfaces each light reaches, so that each is considered once a light.
int lightCount = 0;

// The cvar must be registered beforehand, since the result of the lookup is used as it comes. It
// is looked up on each call, so a change takes effect at the next one.
bool LegacyOn(const char* name)
{
    return Cvar_FindVar(name)->intValue != 0;
}

bool ShadowMapping()
{
    return GLimp_Config2().shadowMapping;
}

// A negative first index means that the light has no entity range; 0 is a real entity.
bool IsRestricted(const sceneLight_t& light)
{
    return light.entityRangeFirst >= 0;
}

// A point p is in front of the plane when normal · p >= dist. The plane may still have any length
// here; its type and sign bits are missing until FinishPlane has run.
void ToPlane(const vec3_t normal, float dist, cplane_t& plane)
{
    Set3(plane.normal, normal[0], normal[1], normal[2]);
    plane.dist = dist;
}

// The sign bits must follow the final normal, since the box tests use them to pick corners. The
// type is non-axial even for a normal along an axis, because the axial shortcut holds for positive
// axes and these planes also point the other way.
void FinishPlane(cplane_t& plane)
{
    UnitizePlane(plane);
    plane.type = kPlaneNonAxial;
    SetPlaneSignbits(&plane);
}

// A unit plane carried from light space to world space by the light's transform.
void PlaneToWorld(const matrix_t transform, const cplane_t& local, cplane_t& world)
{
    // The rotation can flip the signs of the normal's parts, so the sign bits of the local plane
    // cannot be carried over and the plane is finished anew.
    const vec4_t in = {local.normal[0], local.normal[1], local.normal[2], local.dist};
    vec4_t out;
    MatrixTransformNormalPlane(transform, in, out);
    ToPlane(out, out[3], world);
    FinishPlane(world);
}

// The light-space planes and the attenuation matrix of a projective light. The six planes
// face inwards: right pair, up pair, falloff start and stop.
void SetupProjection(sceneLight_t& light, cplane_t planes[6])
{
    const float* target = light.frustumTarget;
    const float* start = light.falloffStart;
    vec3_t right;
    vec3_t up;
    const float rightLength = std::sqrt(Dot3(light.frustumRight, light.frustumRight));
    const float upLength = std::sqrt(Dot3(light.frustumUp, light.frustumUp));
    Scale3(light.frustumRight, 1.0f / rightLength, right);
    Scale3(light.frustumUp, 1.0f / upLength, up);
    vec3_t normal;
    // The cross product may point away from the target; it is turned round so that dist, the
    // target's distance along it, is not negative. Up (0, 0, 1) and right (0, -1, 0) give (1, 0,
    // 0), which a target at (100, 0, 0) leaves as it is.
    Cross3(up, right, normal);
    Normalize3(normal);
    float dist = Dot3(normal, target);
    if (dist < 0.0f) {
        Scale3(normal, -1.0f, normal);
        dist = -dist;
    }

    vec3_t rightRow;
    vec3_t upRow;
    // With frustumRight (0, -50, 0), frustumUp (0, 0, 50) and the target at (100, 0, 0), dist is
    // 100, the right row is (0, -1, 0) and the up row (0, 0, -1). The shift below is then 1, and
    // the right row ends as (1, -1, 0).
    Scale3(right, 0.5f * dist / rightLength, rightRow);
    Scale3(up, -0.5f * dist / upLength, upRow);
    // Shifted along the normal so that the target lies on the right row's far plane and the
    // up row's near plane; the rows then meet the target where their planes cross it.
    const float shift = 1.0f - Dot3(rightRow, target) / dist - Dot3(upRow, target) / dist;
    MulAdd3(rightRow, shift, normal, rightRow);

    // Without a falloff end the light fades out at its target.
    const bool noEnd = light.falloffEnd[0] == 0.0f && light.falloffEnd[1] == 0.0f && light.falloffEnd[2] == 0.0f;
    const float* stop = noEnd ? target : light.falloffEnd;
    vec3_t falloff;
    Sub3(stop, start, falloff);
    const float falloffSquared = Dot3(falloff, falloff);
    light.falloffLength = std::sqrt(falloffSquared);
    // Dividing by the squared length makes the dot product a fraction of the way: from a start at
    // the origin to a stop at (200, 0, 0), the point 50 along gives 0.25. If start and stop
    // coincide, the vector stays zero instead of dividing by zero.
    if (falloffSquared != 0.0f)
        Scale3(falloff, 1.0f / falloffSquared, falloff);

    vec3_t opposite;
    // Each pair is a row and its complement, normal - row, so the two add up to the normal. Their
    // distances are 0, as they all pass through the light's own origin.
    ToPlane(rightRow, 0.0f, planes[0]);
    Sub3(normal, rightRow, opposite);
    ToPlane(opposite, 0.0f, planes[1]);
    ToPlane(upRow, 0.0f, planes[2]);
    Sub3(normal, upRow, opposite);
    ToPlane(opposite, 0.0f, planes[3]);
    // falloff · (x - start) runs from 0 at the start to 1 at the stop.
    const float startDot = Dot3(start, falloff);
    ToPlane(falloff, startDot, planes[4]);
    Scale3(falloff, -1.0f, opposite);
    // The start plane turned round and moved by the whole falloff: it keeps the points where
    // falloff · (x - start) is at most 1.
    ToPlane(opposite, -startDot - 1.0f, planes[5]);

    // Rows of 4-vectors (normal, -distance), before the planes become unit planes.
    vec4_t p[6];
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 3; ++j)
            p[i][j] = planes[i].normal[j];
        p[i][3] = -planes[i].dist;
    }
    // The first three rows are half the difference of a pair, the last half the sum of the right
    // pair, which is half the normal. After the division by w, x runs from -1 on planes[1] to 1 on
    // planes[0], and y likewise across the up pair. Scaling the planes to unit length first would
    // break this, as a pair would no longer add up to the normal. The matrix is stored by columns.
    const vec4_t* rows[4][2] = {{&p[1], &p[0]}, {&p[3], &p[2]}, {&p[5], &p[4]}, {&p[0], &p[1]}};
    for (int row = 0; row < 4; ++row) {
        const float sign = row == 3 ? 1.0f : -1.0f;
        for (int column = 0; column < 4; ++column)
            light.attenuationTransform[4 * column + row] = 0.5f * ((*rows[row][0])[column] + sign * (*rows[row][1])[column]);
    }
    for (int i = 0; i < 6; ++i)
        FinishPlane(planes[i]);
}

void CornerOf(const cplane_t& a, const cplane_t& b, const cplane_t& c, vec3_t out)
{
    const vec4_t pa = {a.normal[0], a.normal[1], a.normal[2], a.dist};
    const vec4_t pb = {b.normal[0], b.normal[1], b.normal[2], b.dist};
    const vec4_t pc = {c.normal[0], c.normal[1], c.normal[2], c.dist};
    (void)PlanesGetIntersectionPoint(pa, pb, pc, out);
}

// A falloff start at the origin means that the volume narrows to a point. ProjectiveCorners and
// SetupScissor both depend on this choice, the latter through the corner count.
bool HasNearPlane(const sceneLight_t& light)
{
    return light.falloffStart[0] != 0.0f || light.falloffStart[1] != 0.0f || light.falloffStart[2] != 0.0f;
}

// A projective light's far corners, then its near corners or (without a falloff start) the
// apex where the right pair meets the up row's far plane.
int ProjectiveCorners(const sceneLight_t& light, const cplane_t planes[6], vec3_t corners[8])
{
    // The far corners come first, so callers can take 0 to 3 as the far ring and 4 on as the near
    // ring or the apex. The planes may be in light space, as for the local bounds, or in world
    // space, as for the scissor; the corners are in the same space.
    R_CalcFrustumFarCorners(planes, corners);
    if (HasNearPlane(light)) {
        R_CalcFrustumNearCorners(planes, corners + 4);
        return 8;
    }
    CornerOf(planes[0], planes[1], planes[3], corners[4]);
    return 5;
}

void SetupLocalBounds(sceneLight_t& light, const cplane_t planes[6])
{
    // Omni and directional lights both get a cube of their radius about the origin.
    if (light.rlType != kProjective) {
        for (int i = 0; i < 3; ++i) {
            light.localBounds[0][i] = -light.radius;
            light.localBounds[1][i] = light.radius;
        }
    } else {
        vec3_t corners[8];
        const int count = ProjectiveCorners(light, planes, corners);
        // Inside out at first, so that the first corner sets both ends.
        Set3(light.localBounds[0], INFINITY, INFINITY, INFINITY);
        Set3(light.localBounds[1], -INFINITY, -INFINITY, -INFINITY);
        for (int i = 0; i < count; ++i)
            AddPointToBounds(corners[i], light.localBounds[0], light.localBounds[1]);
    }
    // This radius also serves the shadow level and the far plane of the cube sides, and SetupLight
    // rejects the light when it is not finite.
    light.boundingRadius = RadiusFromBounds(light.localBounds[0], light.localBounds[1]);
}

// Scene entities whose world bounds this view has worked out.
bool HasViewBounds(const trRefEntity_t& entity)
{
    if (entity.e.reType != 0)
        return false;
    const model_t* model = R_GetModelByHandle(entity.e.modelHandle);
    if (!model || model->type == MOD_BAD)
        return false;
    const viewParms_t& view = tr.viewParms;
    return !((entity.e.renderFlags & kFirstPerson) && (view.portalLevel > 0 || view.isMirror));
}

// An inverted light restricted to some entities darkens only them: it becomes a projective
// light aimed at the box of those entities of its scene.
bool AimAtEntities(sceneLight_t& light)
{
    // If no entity adds to them, the inverted limits give the centre (0, 0, 0) and a diagonal of
    // about 346000. An empty range is therefore not rejected below: the light is aimed at the
    // map's origin with a very wide volume.
    vec3_t mins = {kEmptyBounds, kEmptyBounds, kEmptyBounds};
    vec3_t maxs = {-kEmptyBounds, -kEmptyBounds, -kEmptyBounds};
    if (LegacyOn("r_drawentities")) {
        // The last index is inclusive and is cut to the scene's entities, so a range running past
        // the end reads no record outside it.
        const int last = std::min(light.entityRangeLast, tr.refdef.numEntities - 1);
        for (int i = light.entityRangeFirst; i <= last; ++i) {
            const trRefEntity_t& entity = tr.refdef.entities[i];
            if (HasViewBounds(entity))
                BoundsAdd(mins, maxs, entity.worldBounds[0], entity.worldBounds[1]);
        }
    }
    vec3_t centre;
    vec3_t half;
    for (int i = 0; i < 3; ++i)
        centre[i] = 0.5f * (mins[i] + maxs[i]);
    // From the centre to the high corner; twice its length is the box's full diagonal, which sets
    // the width of the new volume both ways.
    Sub3(maxs, centre, half);
    const float diagonal = 2.0f * std::sqrt(Dot3(half, half));

    vec3_t aim;
    Sub3(centre, light.origin, aim);
    // Entities that collapse to a point, or a light at their centre, give no volume.
    if (diagonal == 0.0f || Normalize3(aim) == 0.0f)
        return false;
    // aim has unit length by now, so the cross product with the perpendicular gives a third unit
    // axis.
    vec3_t perpendicular;
    PerpendicularVector(perpendicular, aim);
    vec3_t third;
    Cross3(aim, perpendicular, third);
    Scale3(aim, light.radius, light.frustumTarget);
    Scale3(perpendicular, diagonal, light.frustumRight);
    Scale3(third, diagonal, light.frustumUp);
    // With both falloff points cleared, SetupProjection starts the volume at the light and ends it
    // at the target, one radius away.
    Set3(light.falloffStart, 0.0f, 0.0f, 0.0f);
    Set3(light.falloffEnd, 0.0f, 0.0f, 0.0f);
    // The change stays in the record, so the later steps of SetupLight, and any copy a later view
    // takes of it, see a projective light.
    light.rlType = kProjective;
    return true;
}

// A directional light shines along its centre when it has one, else along its own forward
// axis; the tiled pass and the forward pass read the same unit direction.
void SetupDirection(sceneLight_t& light)
{
    // A centre of zero stands for none. Otherwise the centre is read as a direction whose length
    // does not matter: (0, 0, 2) gives (0, 0, 1).
    const bool noCenter = light.center[0] == 0.0f && light.center[1] == 0.0f && light.center[2] == 0.0f;
    if (noCenter) {
        axis_t axis;
        QuatToAxis(light.rotation, axis);
        Set3(light.direction, axis[0][0], axis[0][1], axis[0][2]);
    } else {
        Set3(light.direction, light.center[0], light.center[1], light.center[2]);
    }
    Normalize3(light.direction);
}

void SetupLightView(sceneLight_t& light, matrix_t transform)
{
    const viewParms_t& view = tr.viewParms;
    R_RotateLightForViewParms(light, view, light.orientation);
    // Writing the rotation fills the whole matrix, so the translation has to go into elements 12
    // to 14 afterwards.
    MatrixFromQuat(transform, light.rotation);
    transform[12] = light.origin[0];
    transform[13] = light.origin[1];
    transform[14] = light.origin[2];
    if (light.rlType == kDirectional) {
        SetupDirection(light);
        MulAdd3(light.origin, kDirectionalDistance, light.direction, light.transformedOrigin);
    } else {
        // For the other types the centre is an offset in the light's own frame, turned and moved
        // with the light.
        MatrixTransformPoint(transform, light.center, light.transformedOrigin);
    }
    // A negative type gets past this check and drops at the switch in SetupLight instead.
    if (light.rlType > kDirectional)
        Sys::Drop("R_SetupLightView: Bad rlType");
    // The inverse takes world positions into the light's frame; the affine form will do because
    // transform is a rotation and a translation.
    MatrixAffineInverse(transform, light.lightViewMatrix);
}

void SetupFrustumPlanes(sceneLight_t& light, const matrix_t transform, const cplane_t projectivePlanes[6])
{
    if (light.rlType == kProjective) {
        for (int i = 0; i < 6; ++i)
            PlaneToWorld(transform, projectivePlanes[i], light.frustumPlanes[i]);
        return;
    }
    // The other types use the sides of their local box, two planes for each axis, facing inwards.
    // For radius 100 the x pair is (1, 0, 0) and (-1, 0, 0), both with distance -100: the point x
    // = 50 passes with 50 and -50, and x = 150 fails the second with -150. The local bounds must
    // be set before this.
    for (int axis = 0; axis < 3; ++axis) {
        cplane_t low {};
        cplane_t high {};
        low.normal[axis] = 1.0f;
        low.dist = light.localBounds[0][axis];
        high.normal[axis] = -1.0f;
        high.dist = -light.localBounds[1][axis];
        PlaneToWorld(transform, low, light.frustumPlanes[2 * axis]);
        PlaneToWorld(transform, high, light.frustumPlanes[2 * axis + 1]);
    }
}

void ClampScissor(sceneLight_t& light)
{
    const viewParms_t& view = tr.viewParms;
    const int right = view.viewportX + view.viewportWidth;
    const int top = view.viewportY + view.viewportHeight;
    // In a viewport 640 wide at x 0, an untouched rectangle has its left edge cut to 640 and its
    // right edge to 0; the last step raises the right edge to 640, which leaves a width of 0.
    light.scissorX0 = std::clamp(light.scissorX0, view.viewportX, right);
    light.scissorX1 = std::clamp(light.scissorX1, view.viewportX, right);
    light.scissorY0 = std::clamp(light.scissorY0, view.viewportY, top);
    light.scissorY1 = std::clamp(light.scissorY1, view.viewportY, top);
    // A light no edge reached covers no pixel: an empty rectangle, never a negative one.
    light.scissorX1 = std::max(light.scissorX1, light.scissorX0);
    light.scissorY1 = std::max(light.scissorY1, light.scissorY0);
}

void SetupScissor(sceneLight_t& light)
{
    const viewParms_t& view = tr.viewParms;
    // Without scissors, and for a sun that has no volume on screen, the light covers the view.
    if (Cvar_FindVar("r_lightScissors")->intValue == 0 || light.rlType == kDirectional) {
        light.scissorX0 = view.viewportX;
        light.scissorY0 = view.viewportY;
        light.scissorX1 = view.viewportX + view.viewportWidth;
        light.scissorY1 = view.viewportY + view.viewportHeight;
        return;
    }
    // Inside out, so that the first point grown into it sets all four edges.
    light.scissorX0 = light.scissorY0 = static_cast<std::int32_t>(kScissorEmpty);
    light.scissorX1 = light.scissorY1 = -static_cast<std::int32_t>(kScissorEmpty);
    if (light.rlType == kOmni) {
        vec3_t corners[8];
        // Bit n of the corner number picks the low or high bound on axis n: corner 5, binary 101,
        // takes high x, low y and high z.
        for (int i = 0; i < 8; ++i) {
            for (int axis = 0; axis < 3; ++axis)
                corners[i][axis] = light.worldBounds[(i >> axis) & 1][axis];
        }
        // Corners differing in one bit share an edge.
        for (int i = 0; i < 8; ++i) {
            // Setting a bit that is already set gives the same corner and is skipped, so each of
            // the box's 12 edges is taken once, from its lower corner.
            for (int axis = 0; axis < 3; ++axis) {
                const int j = i | (1 << axis);
                if (j != i)
                    R_GrowLightScissorByEdge(light, corners[i], corners[j]);
            }
        }
    } else {
        vec3_t corners[8];
        // The planes are the world-space ones, since the window projection takes world points. The
        // edges follow: the far ring, then either the near ring with the four edges joining the
        // two, or the four edges from the apex.
        const int count = ProjectiveCorners(light, light.frustumPlanes, corners);
        for (int i = 0; i < 4; ++i)
            R_GrowLightScissorByEdge(light, corners[i], corners[(i + 1) % 4]);
        if (count == 8) {
            for (int i = 0; i < 4; ++i) {
                R_GrowLightScissorByEdge(light, corners[4 + i], corners[4 + (i + 1) % 4]);
                R_GrowLightScissorByEdge(light, corners[i], corners[4 + i]);
            }
        } else {
            for (int i = 0; i < 4; ++i)
                R_GrowLightScissorByEdge(light, corners[4], corners[i]);
        }
    }
    ClampScissor(light);
}

std::int32_t ShadowLod(const sceneLight_t& light)
{
    if (light.shadowless)
        return kNoShadowLod;
    const float projected = R_ProjectedSphereSize(tr.viewParms, light.boundingRadius, light.transformedOrigin);
    int lod = 0;
    // A projected size of 0 skips the formula and keeps level 0, before the bias.
    if (projected != 0.0f) {
        const float scale = std::min(Cvar_FindVar("r_shadowLodScale")->floatValue, 20.0f);
        // A larger light on screen gets a lower level: a share of 0.05 at scale 10 gives 5 × (1 -
        // 0.5) = 2.5, so level 2.
        const float value = 5.0f * (1.0f - projected * scale);
        // Cut to the range before the conversion, which a wild scale would make undefined.
        lod = value > 0.0f ? static_cast<int>(std::min(value, 5.0f)) : 0;
    }
    lod += Cvar_FindVar("r_shadowLodBias")->intValue;
    // A scale of 0 gives the value 5 and so, without a bias, no shadow at all; a positive bias can
    // push a small light over the same limit.
    if (lod > 4)
        return kNoShadowLod;
    // The lowest level of an omni light is 1, while the other types may use 0. A negative bias
    // ends here too.
    if (lod <= 0)
        return light.rlType == kOmni ? 1 : 0;
    return lod;
}

shader_t* LightShader(const sceneLight_t& light)
{
    // A shader named by the light wins. The default depends on rlType, so this must run after
    // AimAtEntities has had its chance to change the type.
    if (light.attenuationShader)
        return R_GetShaderByHandle(light.attenuationShader);
    const ShaderTable& table = R_ShaderTable();
    return light.rlType == kProjective ? table.defaultProjectedLightShader : table.defaultPointLightShader;
}

bool TakesPart(const shader_t* shader)
{
    // A surface is left out when its shader is missing, belongs to the sky, or neither takes light
    // nor casts shadows.
    return shader && !shader->hasSkyParms && (shader->interactLight || !shader->noShadows);
}

// The interactions stop for the frame, rather than wrap onto records that earlier lights and
// views still link to; one light's counts stop where they would wrap.
bool HasRoom(const sceneLight_t& light)
{
    // numInteractions counts within the scene, so the records used before the scene began are
    // added to compare against the limit of the frame.
    const bool frameFull = tr.sceneInteractionStart + tr.refdef.numInteractions >= kMaxInteractions;
    if (!frameFull && light.interactionCount < kMaxLightInteractions && tr.refdef.interactions)
        return true;
    // Without a record array the refusal is silent and not counted; that is not a matter of a full
    // frame.
    if (!tr.refdef.interactions)
        return false;
    ++tr.pc.interactionsRefused;
    // Each refusal is counted, but the static frame number limits the message to one a frame.
    static int warnedFrame = -1;
    if (warnedFrame != tr.frameCount) {
        warnedFrame = tr.frameCount;
        Log::DefaultLogger().Warn("R_AppendInteraction: more than %i interactions in a frame or %i for a light, the "
                                  "rest are not drawn",
            kMaxInteractions, kMaxLightInteractions);
    }
    return false;
}

// Points at the first float of the box, and the caller turns it back into the pair of low and high
// corners. Null means a kind whose bounds are not known here.
const float* WorldSurfaceBounds(const SurfaceType* data)
{
    switch (*data) {
    case SurfaceType::Face:
        return reinterpret_cast<const faceSurface_t*>(data)->bounds[0];
    case SurfaceType::Grid:
        return reinterpret_cast<const gridSurface_t*>(data)->bounds[0];
    case SurfaceType::Triangles:
        return reinterpret_cast<const triSurface_t*>(data)->bounds[0];
    case SurfaceType::VBOMesh:
        return reinterpret_cast<const vboMeshSurface_t*>(data)->bounds[0];
    default:
        return nullptr;
    }
}

// The plain box test comes first, as it is cheap and rejects far surfaces without touching the
// planes. r_noLightFrustums makes it the only test.
bool InsideLight(const sceneLight_t& light, const vec3_t bounds[2])
{
    if (!BoundsIntersect(bounds[0], bounds[1], light.worldBounds[0], light.worldBounds[1]))
        return false;
    return LegacyOn("r_noLightFrustums") || R_CullBoxToLightUnlessDisabled(light, bounds) != kCullOutside;
}

// Whether a world surface the light reached takes part, and with which cube sides.
bool WorldSurfaceReached(const sceneLight_t& light, const worldSurface_t& surface, std::uint8_t& sides)
{
    // Set before any return, so the caller may use the sides whenever the answer is true.
    sides = kAllCubeSides;
    if (LegacyOn("r_nocull"))
        return true;
    const SurfaceType kind = *surface.data;
    // Kinds not listed here take no part in lighting, unless r_nocull has let them through above.
    switch (kind) {
    case SurfaceType::Grid:
        if (LegacyOn("r_nocurves"))
            return false;
        break;
    case SurfaceType::Face:
    case SurfaceType::Triangles:
    case SurfaceType::VBOMesh:
        break;
    default:
        return false;
    }
    const auto* bounds = reinterpret_cast<const vec3_t*>(WorldSurfaceBounds(surface.data));
    if (bounds && !InsideLight(light, bounds))
        return false;
    if (kind == SurfaceType::Face && LegacyOn("r_facePlaneCull")) {
        const cplane_t& plane = reinterpret_cast<const faceSurface_t*>(surface.data)->plane;
        // For lights with a position this is how far the light lies in front of the face. Cull
        // mode 0 drops the face when the light is more than 8 behind it, mode 2 when it is more
        // than 8 in front, and other modes take light from both sides: at -20 a mode 0 face is
        // dropped, at -5 it is kept.
        const float d = light.rlType == kDirectional ? Dot3(plane.normal, light.direction)
                                                     : Dot3(plane.normal, light.transformedOrigin) - plane.dist;
        const int cull = surface.shader->cullMode;
        if ((cull == 0 && d < -kFacePlaneEpsilon) || (cull == 2 && d > kFacePlaneEpsilon))
            return false;
    }
    if (bounds && LegacyOn("r_cullShadowPyramidFaces"))
        sides = R_LightCubeSidesForBox(light, bounds);
    return true;
}

void AddLeafInteractions(const bspWorld_t& world, const bspTreeNode_t& leaf, sceneLight_t& light, int type)
{
    for (int i = 0; i < leaf.numMarkSurfaces; ++i) {
        worldSurface_t& surface = *world.markSurfaces[leaf.firstMarkSurface + i];
        int bits = type;
        // A surface can be marked in several leaves. lightBits holds what this light has already
        // done with it, so a later visit adds a record for the new bits alone: reached first in a
        // hidden leaf for its shadow, then in a visible one for light and shadow, it gets a second
        // record for the light. A stale lightCount means that its bits belong to another light.
        if (surface.lightCount == lightCount) {
            bits &= ~surface.lightBits;
            if (!bits)
                continue;
            surface.lightBits |= bits;
        } else {
            surface.lightCount = lightCount;
            surface.lightBits = bits;
        }
        // R_AppendInteraction tests this again; asking here spares the surface the culling work.
        if (!TakesPart(surface.shader))
            continue;
        std::uint8_t sides;
        if (WorldSurfaceReached(light, surface, sides))
            (void)R_AppendInteraction(light, reinterpret_cast<int*>(surface.data), surface.shader, sides, bits);
    }
}

void AddWorldInteractions(sceneLight_t& light)
{
    bspWorld_t* world = R_WorldState().world;
    if (!LegacyOn("r_drawworld") || (tr.refdef.viewFlags & kNoWorldModel) || !world || world->numNodes == 0)
        return;
    // Raising the stamp makes the marks of the light before stale on all surfaces at once, without
    // a walk to clear them.
    ++lightCount;
    // R_AppendInteraction takes the entity of its record from here, so it has to be set before the
    // walk.
    tr.currentEntity = &R_WorldEntity();
    // The bits to begin with: light alone, or light with a shadow. A light restricted to entities
    // gives the world the clip-shadow bit in place of the ordinary one.
    int type = kInteractionLight;
    if (ShadowMapping() && !light.shadowless)
        type = IsRestricted(light) ? kInteractionLight | kInteractionClipShadow : kInteractionLight | kInteractionShadow;
    R_WalkLightWorldNodes(world->nodes, light, kAllPlanes, type);
}

// A skeletal model's mesh takes the skin entry of its name, else the entry at its index.
shader_t* IqmSkinShader(const skin_t& skin, const srfIQModel_t& mesh, int index)
{
    // An entry with the default shader does not count as a match, so a later entry of the same
    // name can still win. A mesh without a name goes straight to the index.
    for (int i = 0; mesh.name && i < skin.numSurfaces; ++i) {
        const skinSurface_t* entry = skin.surfaces[i];
        if (entry && entry->shader != tr.defaultShader && !Zk_stricmp(entry->name, mesh.name))
            return entry->shader;
    }
    // Here the name plays no part, and the entry may itself hold the default shader.
    if (index < skin.numSurfaces && skin.surfaces[index])
        return skin.surfaces[index]->shader;
    return tr.defaultShader;
}

// The surfaces of the entity's model, each with the shader it is drawn with (the view's
// shader variants aside).
template <typename Add>
void ForEachModelSurface(trRefEntity_t& entity, const model_t& model, Add&& add)
{
    // Hands add a payload and a shader for each surface. The payload points at the surface type,
    // whether the surface is drawn from buffers or from the processor's copy. A shader set on the
    // entity comes before its skin, and the skin before the model's own shader; submodels use
    // neither.
    const refEntity_t& e = entity.e;
    const bool fromBuffers = Cvar_VariableIntegerValueOr("r_vboModels", 1) != 0;
    // Handles outside the table, and 0, give no skin, so the model's own shaders stay in use.
    const skin_t* skin = e.skinHandle >= 1 && e.skinHandle < R_SkinTable().numSkins ? R_GetSkinByHandle(e.skinHandle) : nullptr;
    switch (model.type) {
    case MOD_BSP:
        for (int i = 0; i < model.bsp->numSurfaces; ++i) {
            worldSurface_t& surface = model.bsp->firstSurface[i];
            add(reinterpret_cast<int*>(surface.data), surface.shader);
        }
        return;
    case MOD_MDV: {
        // The same choice as for the view's draw surfaces, so light falls on the level that is
        // drawn. The flag 0x400 asks for the most detailed one.
        const mdvModel_t& lod = *model.mdv[(e.renderFlags & 0x400) ? 0 : R_ChooseMdvLod(entity, model)];
        const bool buffers = fromBuffers && lod.numVBOSurfaces > 0;
        const int count = buffers ? lod.numVBOSurfaces : lod.numSurfaces;
        for (int i = 0; i < count; ++i) {
            // The buffer is what gets drawn, but the skin is looked up by the surface it was made
            // from.
            mdvSurface_t& surface = buffers ? *lod.vboSurfaces[i]->mdvSurface : lod.surfaces[i];
            int* payload = buffers ? &lod.vboSurfaces[i]->surfaceType : &surface.surfaceType;
            add(payload, e.shaderHandle ? R_GetShaderByHandle(e.shaderHandle) : R_SkinShaderForSurface(e.skinHandle, surface));
        }
        return;
    }
    case MOD_MD5: {
        const md5Model_t& md5 = *model.md5;
        // An absolute skeleton uses the buffers only where the graphics card can skin vertices;
        // any other skeleton may use them without that.
        const bool buffers = fromBuffers && md5.numVBOSurfaces > 0
            && (GLimp_Config2().hasVertexSkinning || e.skeleton.type != kSkeletonAbsolute);
        const int count = buffers ? md5.numVBOSurfaces : md5.numSurfaces;
        for (int i = 0; i < count; ++i) {
            // Buffers may differ in number from surfaces, so each one carries its own index into
            // the skin.
            const int index = buffers ? md5.vboSurfaces[i]->skinIndex : i;
            shader_t* shader = buffers ? md5.vboSurfaces[i]->shader : R_GetShaderByHandle(md5.surfaces[i].shaderIndex);
            if (e.shaderHandle)
                shader = R_GetShaderByHandle(e.shaderHandle);
            else if (skin)
                shader = index >= 0 && index < skin->numSurfaces && skin->surfaces[index] ? skin->surfaces[index]->shader : tr.defaultShader;
            int* payload = buffers ? reinterpret_cast<int*>(&md5.vboSurfaces[i]->surfaceType)
                                   : reinterpret_cast<int*>(&md5.surfaces[i].surfaceType);
            add(payload, shader);
        }
        return;
    }
    case MOD_IQM: {
        const IQModel_t& iqm = *model.iqm;
        for (int i = 0; i < iqm.num_surfaces; ++i) {
            srfIQModel_t& mesh = iqm.surfaces[i];
            shader_t* shader = mesh.shader;
            if (e.shaderHandle)
                shader = R_GetShaderByHandle(e.shaderHandle);
            else if (skin)
                shader = IqmSkinShader(*skin, mesh, i);
            add(reinterpret_cast<int*>(&mesh.surfaceType), shader);
        }
        return;
    }
    case MOD_BAD:
        return;
    }
}

void AddEntityInteractions(sceneLight_t& light, int index)
{
    trRefEntity_t& entity = tr.refdef.entities[index];
    const viewParms_t& view = tr.viewParms;
    // Set before anything is appended, as the records take their entity from here.
    tr.currentEntity = &entity;
    // An unrestricted light gives light, and shadow where shadow maps are in use. A restricted one
    // splits the two: entities in its range keep just the shadow bit, and those outside it are lit
    // without casting. In range without shadow maps, nothing is left.
    int type = !ShadowMapping() || light.shadowless ? kInteractionLight : kInteractionLight | kInteractionShadow;
    if (IsRestricted(light)) {
        const bool inRange = index >= light.entityRangeFirst && index <= light.entityRangeLast;
        type = inRange ? type & ~kInteractionLight : kInteractionLight;
    }
    const int flags = entity.e.renderFlags;
    if ((flags & kFirstPerson) && (view.portalLevel > 0 || view.isMirror))
        return;
    const int reType = entity.e.reType;
    // Sprites and portal surfaces take no part in lighting.
    if (reType == 1 || reType == 2)
        return;
    if (reType != 0)
        Sys::Drop("R_AddEntityInteractions: Bad reType");
    const model_t* model = R_GetModelByHandle(entity.e.modelHandle);
    if (!model || model->type == MOD_BAD)
        return;
    if (model->type > MOD_IQM)
        Sys::Drop("R_AddEntityInteractions: Bad modeltype");
    // The cull result and the world bounds come from adding the view's entities, so that step has
    // to run first. An entity out of view can still throw its shadow into it, so it loses just the
    // light bit.
    const bool outside = entity.cullResult == kCullOutside;
    if (outside)
        type &= ~kInteractionLight;
    // An IQM entity in view goes on without bits: it stays in the light's lists.
    if (type == 0 && (model->type != MOD_IQM || outside))
        return;
    int surfaces = 0;
    // A first pass just counts, so that the statistics have a number even when the light misses
    // the entity.
    ForEachModelSurface(entity, *model, [&](int*, shader_t*) { ++surfaces; });
    if (!InsideLight(light, entity.worldBounds)) {
        tr.pc.dlightSurfacesCulled += surfaces;
        return;
    }
    // The player's own body in the main view has no interaction.
    if ((flags & kThirdPerson) && view.portalLevel == 0)
        return;
    // The six sides matter for an omni light with shadow maps. In other cases all are marked and
    // the tests for each side are saved.
    const std::uint8_t sides = light.rlType == kOmni && ShadowMapping() && !LegacyOn("r_noShadowPyramids")
        ? R_LightCubeSidesForBox(light, entity.worldBounds)
        : kAllCubeSides;
    tr.pc.dlightSurfaces += surfaces;
    ForEachModelSurface(entity, *model, [&](int* payload, shader_t* shader) {
        (void)R_AppendInteraction(light, payload, shader, sides, type);
    });
}

// Needs at least one record. It also relies on a light's records lying side by side in the array,
// which holds because lights are finished one at a time. The array is sorted in place and the
// links are then rebuilt to follow it; the stable sort keeps the order of appending among equals.
void SortInteractions(sceneLight_t& light)
{
    interaction_t* first = light.interactionHead;
    interaction_t* end = first + light.interactionCount;
    std::stable_sort(first, end, [](const interaction_t& a, const interaction_t& b) { return R_CompareInteractions(a, b) < 0; });
    for (interaction_t* ia = first; ia != end; ++ia)
        ia->next = ia + 1 == end ? nullptr : ia + 1;
    light.interactionTail = end - 1;
}

void FinishInteractions(sceneLight_t& light)
{
    if (light.interactionCount == 0)
        return;
    // Lowering the scene's count is enough to give the records back, because this light's are the
    // last in the array. The next light then writes over them.
    if (light.shadowOnlyCount == light.interactionCount) {
        // Nothing of it is lit: the back end never sees it.
        tr.refdef.numInteractions -= light.interactionCount;
        light.interactionHead = light.interactionTail = nullptr;
        light.interactionCount = light.shadowOnlyCount = light.lightOnlyCount = 0;
        return;
    }
    tr.pc.dlightInteractions += light.interactionCount;
    if (!LegacyOn("r_noInteractionSort") && !light.interactionsUnsorted)
        SortInteractions(light);
}

// A view seen inside another (a portal's, a mirror's) is built between its parent's depth pass
// and full pass, which still read what the parent prepared: so the scene's first view prepares
// the scene's own records, and each later view a copy of its own in a free record of the frame's
// light array, which its interactions then link to. Null when the frame has no record left: the
// light is not drawn in that view, counted, and said once a frame.
sceneLight_t* LightOfView(sceneLight_t& sceneLight)
{
    if (tr.viewParms.viewIndex == 0)
        return &sceneLight;
    renderFrameData_t* frame = backEndData.frame[tr.smpFrame];
    if (frame && frame->lights && tr.frameLightCount < kMaxRefLights) {
        sceneLight_t& copy = frame->lights[tr.frameLightCount++];
        // The copy takes over what the first view wrote into the scene's record, its list
        // included; SetupLight then works out the view's values anew and empties the list.
        copy = sceneLight;
        return &copy;
    }
    ++tr.pc.viewLightsRefused;
    static int warnedFrame = -1;
    if (warnedFrame != tr.frameCount) {
        warnedFrame = tr.frameCount;
        Log::DefaultLogger().Warn(
            "R_BuildLightInteractions: more than %i lights in a frame's views, the rest are not drawn", kMaxRefLights);
    }
    return nullptr;
}

// A copy that its view skipped goes back to the frame, if nothing was taken after it.
void ReturnLightOfView(const sceneLight_t& light)
{
    const renderFrameData_t* frame = backEndData.frame[tr.smpFrame];
    // The comparison with the last record taken keeps the count right: lowering it for any other
    // record would hand out one that is still in use.
    if (tr.viewParms.viewIndex > 0 && frame && &light == frame->lights + tr.frameLightCount - 1)
        --tr.frameLightCount;
}

// Steps of one light for the current view; false when the light is skipped.
bool SetupLight(sceneLight_t& light)
{
    // This comes first because it may turn the light projective, and the later steps branch on the
    // type.
    if (light.inverted && light.rlType == kOmni && IsRestricted(light) && !AimAtEntities(light)) {
        ++tr.pc.lightsCulledOut;
        return false;
    }
    matrix_t transform;
    SetupLightView(light, transform);

    cplane_t projectivePlanes[6] {};
    switch (light.rlType) {
    case kOmni:
    case kDirectional:
        MatrixIdentity(light.attenuationTransform);
        // Scales light space so that a point one radius from the origin along an axis lies at 1,
        // whatever the radius.
        MatrixScale(light.attenuationTransform, 1.0f / light.radius, 1.0f / light.radius, 1.0f / light.radius);
        break;
    case kProjective:
        SetupProjection(light, projectivePlanes);
        break;
    default:
        Sys::Drop("R_SetupLightProjection: Bad rlType");
    }
    // Needs the projective planes from the switch; for other types the zeroed planes are not read.
    SetupLocalBounds(light, projectivePlanes);
    // A volume past float range has no box to cull or scissor: it lights nothing.
    if (!std::isfinite(light.boundingRadius)) {
        ++tr.pc.lightsCulledOut;
        return false;
    }
    // The cheapest way out for lights beside or behind the view, taken before the world bounds and
    // planes are worked out. It uses the orientation filled in by SetupLightView.
    if (R_CullEntityBox(tr.viewParms, light.orientation, light.localBounds) == kCullOutside) {
        ++tr.pc.lightsCulledOut;
        return false;
    }
    MatrixTransformBounds(transform, light.localBounds[0], light.localBounds[1], light.worldBounds[0], light.worldBounds[1]);
    // From here the order is fixed: the planes come from the local bounds, and the scissor needs
    // both the planes and the world bounds.
    SetupFrustumPlanes(light, transform, projectivePlanes);
    const viewParms_t& view = tr.viewParms;
    // A light can lie in the view's frustum and yet miss the box of what is visible from there; it
    // is counted apart from those culled above.
    if (!BoundsIntersect(light.worldBounds[0], light.worldBounds[1], view.visBounds[0], view.visBounds[1])) {
        ++tr.pc.pvsCulledOut;
        return false;
    }
    SetupScissor(light);
    light.shadowLod = ShadowLod(light);
    light.lightShader = LightShader(light);
    // The record may hold the list of another view, so it starts empty. R_AppendInteraction reads
    // a null tail as the sign to set the head.
    light.interactionHead = light.interactionTail = nullptr;
    light.interactionCount = light.shadowOnlyCount = light.lightOnlyCount = 0;
    light.interactionsUnsorted = false;
    return true;
}

// The view of one cube side from the light: GL's clip space, depth -1 at 1 unit to 1 at far.
void CubeSideClipMatrix(const sceneLight_t& light, float pitch, float yaw, matrix_t out)
{
    // Built from the light's place and the angles of the side alone: the light's own rotation does
    // not enter, so the cube lies along the world axes.
    matrix_t rotation;
    MatrixFromAngles(rotation, pitch, yaw, 0.0f);
    rotation[12] = light.transformedOrigin[0];
    rotation[13] = light.transformedOrigin[1];
    rotation[14] = light.transformedOrigin[2];
    matrix_t toLight;
    MatrixAffineInverse(rotation, toLight);
    // Forward to -Z, left to -X, up to +Y.
    const matrix_t eye = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const float nearZ = 1.0f;
    const float farZ = light.boundingRadius;
    // Ones on the diagonal give 90° both ways, so six such views cover every direction. With a far
    // distance of 3, elements 10 and 14 are -2 and -3: a point 1 ahead gets depth -1 / 1 = -1, and
    // one 3 ahead gets 3 / 3 = 1. The far distance must differ from the near one of 1.
    matrix_t projection = {};
    projection[0] = 1.0f;
    projection[5] = 1.0f;
    projection[10] = -(farZ + nearZ) / (farZ - nearZ);
    projection[11] = -1.0f;
    projection[14] = -2.0f * farZ * nearZ / (farZ - nearZ);
    matrix_t view;
    // The product applies from right to left: world to side, side to eye axes, and eye to clip
    // space.
    MatrixMultiply(eye, toLight, view);
    MatrixMultiply(projection, view, out);
}

} // namespace

// Adds one record to the end of the light's list. False means that nothing was added, either
// because the shader takes no part or because there is no room. The scissor must be set and
// tr.currentEntity must name the surface's owner before the call.
bool R_AppendInteraction(sceneLight_t& light, int* surface, shader_t* shader, std::uint8_t cubeSides, int type)
{
    if (!TakesPart(shader) || !HasRoom(light))
        return false;
    interaction_t& ia = tr.refdef.interactions[tr.refdef.numInteractions++];
    if (light.interactionTail)
        light.interactionTail->next = &ia;
    else
        light.interactionHead = &ia;
    light.interactionTail = &ia;
    ++light.interactionCount;
    // The two counts cover records without a light bit and records without a shadow bit; a record
    // with no bits at all raises both. FinishInteractions compares the first with the total to
    // find lights that light nothing.
    if (!(type & kInteractionLight))
        ++light.shadowOnlyCount;
    if (!(type & (kInteractionShadow | kInteractionClipShadow)))
        ++light.lightOnlyCount;
    ia.type = type;
    ia.light = &light;
    ia.entity = tr.currentEntity;
    ia.surface = surface;
    ia.shader = shader;
    // Copied into the record so that sorting need not follow the shader pointer.
    ia.shaderPosition = shader->sortPosition;
    ia.cubeSides = cubeSides;
    // The scissor is taken as it stands now, and a later change to the light would not reach the
    // record. It narrows to 16 bits, so viewport positions must lie below 32768.
    ia.scissorX = static_cast<std::int16_t>(light.scissorX0);
    ia.scissorY = static_cast<std::int16_t>(light.scissorY0);
    ia.scissorWidth = static_cast<std::int16_t>(light.scissorX1 - light.scissorX0);
    ia.scissorHeight = static_cast<std::int16_t>(light.scissorY1 - light.scissorY0);
    ia.next = nullptr;
    ++tr.pc.interactions;
    return true;
}

// Bit n is set when the box may reach side n of the light's cube. A small box straight ahead along
// +X gives 1, and a box that surrounds the light by more than a unit on each side gives 63. Sides
// may be set in excess near the edges, since a box is dropped only when it lies wholly behind a
// single plane.
std::uint8_t R_LightCubeSidesForBox(const sceneLight_t& light, const vec3_t bounds[2])
{
    // Pitch and yaw of each side's view.
    constexpr float kSideAngles[6][2] = {{0, 0}, {0, 180}, {0, 90}, {0, 270}, {-90, 0}, {90, 0}};
    std::uint8_t sides = 0;
    for (int side = 0; side < 6; ++side) {
        matrix_t clip;
        CubeSideClipMatrix(light, kSideAngles[side][0], kSideAngles[side][1], clip);
        cplane_t frustum[6];
        R_SetupFrustumFromMatrix(frustum, clip);
        bool outside = false;
        bool clipped = false;
        // One plane with the whole box behind it settles the side. Crossing a plane changes
        // nothing but which counter is raised.
        for (int i = 0; i < kFrustumCullPlanes && !outside; ++i) {
            const int where = BoxOnPlaneSide(bounds[0], bounds[1], &frustum[i]);
            outside = where == 2;
            clipped = clipped || where == 3;
        }
        ++tr.pc.pyramidTests;
        if (outside) {
            ++tr.pc.pyramidOut;
            continue;
        }
        ++(clipped ? tr.pc.pyramidClip : tr.pc.pyramidIn);
        sides |= static_cast<std::uint8_t>(1 << side);
    }
    return sides;
}

// The planes face inwards, so a box wholly behind one of them is outside. A box that misses the
// volume near a corner, without being behind any single plane, is reported as clipped, so the
// answer errs towards keeping it.
int R_CullBoxToLight(const sceneLight_t& light, const vec3_t bounds[2])
{
    bool clipped = false;
    for (const cplane_t& plane : light.frustumPlanes) {
        const int where = BoxOnPlaneSide(bounds[0], bounds[1], &plane);
        if (where == 2)
            return kCullOutside;
        clipped = clipped || where == 3;
    }
    return clipped ? kCullClip : kCullInside;
}

int R_CullBoxToLightUnlessDisabled(const sceneLight_t& light, const vec3_t bounds[2])
{
    // With culling off the answer is clipped and not inside, so no caller can conclude that the
    // box fits within the volume.
    return LegacyOn("r_nocull") ? kCullClip : R_CullBoxToLight(light, bounds);
}

namespace {

// Keeps the part of the segment in front of the plane; false when none is left.
bool ClipToPlane(vec3_t a, vec3_t b, const cplane_t& plane)
{
    const float da = Dot3(plane.normal, a) - plane.dist;
    const float db = Dot3(plane.normal, b) - plane.dist;
    // Bit 0 stands for a in front and bit 1 for b, and a point on the plane counts as in front.
    // With distances -2 for a and 6 for b the value is 2, so a moves a quarter of the way to b.
    // The division below is reached only with the ends on different sides, so its divisor is not
    // zero.
    const int sides = (db >= 0.0f ? 2 : 0) + (da >= 0.0f ? 1 : 0);
    if (sides == 0)
        return false;
    if (sides == 3)
        return true;
    vec3_t delta;
    Sub3(a, b, delta);
    const float s = (plane.dist - Dot3(plane.normal, a)) / Dot3(plane.normal, delta);
    vec3_t crossing;
    MulAdd3(a, s, delta, crossing);
    Set3(sides == 1 ? b : a, crossing[0], crossing[1], crossing[2]);
    return true;
}

} // namespace

void R_GrowLightScissorByEdge(sceneLight_t& light, const vec3_t a, const vec3_t b)
{
    const cplane_t* frustum = tr.viewParms.frustums[0];
    // Copies, because clipping moves the ends while the caller uses the same corners for other
    // edges.
    vec3_t start = {a[0], a[1], a[2]};
    vec3_t end = {b[0], b[1], b[2]};
    const int mode = Cvar_FindVar("r_lightScissors")->intValue;
    if (mode != 1 && mode != 2)
        return;
    // The near plane first: a point behind the viewer has no place on the window. Each later
    // clip keeps a part of the segment already added, whose window points lie between its ends.
    for (int plane : {4, 0, 1, 2, 3}) {
        // An edge wholly behind a plane adds nothing more; what earlier planes let through stays
        // in the rectangle.
        if (!ClipToPlane(start, end, frustum[plane]))
            return;
        R_GrowLightScissorByPoint(light, start);
        R_GrowLightScissorByPoint(light, end);
        // Mode 1 clips to the near plane alone and leaves the rest to the final cut to the
        // viewport.
        if (mode == 1)
            return;
    }
}

void R_GrowLightScissorByPoint(sceneLight_t& light, const vec3_t point)
{
    const viewParms_t& view = tr.viewParms;
    vec4_t eye;
    vec4_t clip;
    R_TransformModelToClip(point, view.world.modelViewMatrix, view.projectionMatrix, eye, clip);
    vec4_t normalized;
    vec4_t window;
    R_TransformClipToWindow(clip, view, normalized, window);
    // Cut to the empty rectangle's bounds first: a point on the near plane may lie far outside.
    const auto pixel = [](float value) {
        return static_cast<std::int32_t>(std::isnan(value) ? 0.0f : std::clamp(value, -kScissorEmpty, kScissorEmpty));
    };
    const std::int32_t x = pixel(window[0]);
    const std::int32_t y = pixel(window[1]);
    // The rectangle can only grow here; SetupScissor starts it inside out and cuts it to the
    // viewport when all edges are in.
    light.scissorX0 = std::min(light.scissorX0, x);
    light.scissorY0 = std::min(light.scissorY0, y);
    light.scissorX1 = std::max(light.scissorX1, x);
    light.scissorY1 = std::max(light.scissorY1, y);
}

// Goes down the tree with the planes still worth testing and the bits still possible. Both sets
// can only lose bits on the way, and being passed by value, what one child loses does not touch
// its sibling.
void R_WalkLightWorldNodes(bspTreeNode_t* node, sceneLight_t& light, int planeBits, int type)
{
    const bspWorld_t& world = *R_WorldState().world;
    const bool nocull = LegacyOn("r_nocull");
    while (node) {
        // A node outside the visible set is not lit in this view, but its surfaces may still cast
        // shadows into it, so just the light bit goes.
        if (node->visCounts[tr.visIndex] != tr.visCounts[tr.visIndex])
            type &= ~kInteractionLight;
        if (!nocull) {
            for (int i = 0; i < kFrustumCullPlanes; ++i) {
                if (!(planeBits & (1 << i)))
                    continue;
                // Wholly in front of a plane, the node's children are too, so the plane is not
                // tested again below it. Wholly behind, the node is out of view and keeps at most
                // its shadow bits.
                const int side = BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.frustums[0][i]);
                if (side == 2)
                    type &= ~kInteractionLight;
                else if (side == 1)
                    planeBits &= ~(1 << i);
            }
        }
        // A light without shadows stops here as soon as a branch is hidden or out of view.
        if (type == 0)
            return;
        // Contents of -1 mark an inner node; anything else is a leaf.
        if (node->contents != -1) {
            AddLeafInteractions(world, *node, light, type);
            return;
        }
        // The light's box picks the way: 1 is wholly in front of the splitting plane, 2 wholly
        // behind. When it straddles the plane, the front child is walked by recursion and the back
        // child by the loop, which keeps the call depth lower.
        switch (BoxOnPlaneSide(light.worldBounds[0], light.worldBounds[1], node->plane)) {
        case 1:
            node = node->children[0];
            break;
        case 2:
            node = node->children[1];
            break;
        default:
            R_WalkLightWorldNodes(node->children[0], light, planeBits, type);
            node = node->children[1];
        }
    }
}

int R_CompareInteractions(const interaction_t& a, const interaction_t& b)
{
    // Shader first, so that surfaces drawn alike lie together; within one shader the world comes
    // before the entities.
    if (a.shaderPosition != b.shaderPosition)
        return a.shaderPosition < b.shaderPosition ? -1 : 1;
    const trRefEntity_t* world = &R_WorldEntity();
    const bool aWorld = a.entity == world;
    const bool bWorld = b.entity == world;
    if (aWorld != bWorld)
        return aWorld ? -1 : 1;
    // Entities of a scene lie in one array, so their addresses follow the scene's order. std::less
    // orders pointers even where they belong to different arrays, which a plain comparison does
    // not promise.
    if (a.entity != b.entity)
        return std::less<const trRefEntity_t*>()(a.entity, b.entity) ? -1 : 1;
    return 0;
}

void R_BuildLightInteractions()
{
    const bool tiled = r_realtimeLightingRenderer.Get() == 1;
    // Counted anew for each view.
    tr.refdef.numTiledLights = 0;
    for (int i = 0; i < tr.refdef.numLights; ++i) {
        sceneLight_t& sceneLight = tr.refdef.lights[i];
        // The tiled pass draws these; its shader has no place for inverted ones.
        if (tiled && !sceneLight.inverted) {
            ++tr.refdef.numTiledLights;
            // The tiled lights skip SetupLight, which would otherwise work out the direction.
            if (sceneLight.rlType == kDirectional)
                SetupDirection(sceneLight);
            continue;
        }
        ++tr.pc.lights;
        // From here on the steps use the prepared record. In a later view it is a copy, and
        // writing to the scene's record would change what the parent view still reads.
        sceneLight_t* prepared = LightOfView(sceneLight);
        if (!prepared)
            continue;
        sceneLight_t& light = *prepared;
        if (!SetupLight(light)) {
            // A rejected light has no interactions linked to it yet, so its record can be used
            // again by the next one.
            ReturnLightOfView(light);
            continue;
        }
        AddWorldInteractions(light);
        if (LegacyOn("r_drawentities")) {
            for (int entity = 0; entity < tr.refdef.numEntities; ++entity)
                AddEntityInteractions(light, entity);
        }
        FinishInteractions(light);
    }
    // Leaves the world as the current entity, since the loops above may have ended on any other.
    tr.currentEntity = &R_WorldEntity();
}

// Null asks for the first record of the back end's view; otherwise the result is the first record
// of the next light, or null at the end. With records of lights A, A, A, B, the first A leads to B
// and B leads to null. The record passed in must belong to this view's array.
interaction_t* RB_NextLightInteraction(const interaction_t* interaction)
{
    const viewParms_t& view = backEnd.viewParms;
    if (!interaction)
        return view.interactionCount > 0 ? view.interactions : nullptr;
    interaction_t* end = view.interactions + view.interactionCount;
    for (interaction_t* next = view.interactions + (interaction - view.interactions) + 1; next < end; ++next) {
        // Lights are told apart by the address of their record. Stepping this way works because
        // the records of one light lie side by side, which sorting within the light does not
        // change.
        if (next->light != interaction->light)
            return next;
    }
    return nullptr;
}
