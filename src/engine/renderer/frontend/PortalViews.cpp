#include "engine/renderer/frontend/PortalViews.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"
#include "engine/core/math/VectorInline.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/frontend/ViewFrontEnd.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Frustum.h"
#include "engine/renderer/view/Projection.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/view/ViewOrientation.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kPortalEntity = 2;
// How far from the surface's plane a portal entity may stand and still belong to it.
constexpr float kPortalEntityReach = 64.0f;

PortalTessellation portalTessellation;

const LegacyCvar& Legacy(const char* name)
{
    return *Cvar_FindVar(name);
}

bool IsWorldOriented(const trRefEntity_t& entity)
{
    return &entity == &R_WorldEntity() || entity.e.reType != 0;
}

// Window coordinates become pixels; what no int holds (non-finite or huge, from the cgame's
// numbers) counts as the most negative one.
int ToPixel(float value)
{
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The normal of a packed tangent frame: its quaternion turns (0, 0, 1).
void QtangentNormal(const int16_t qtangent[4], vec3_t normal)
{
    quat_t q = {qtangent[0] / 32767.0f, qtangent[1] / 32767.0f, qtangent[2] / 32767.0f, qtangent[3] / 32767.0f};
    (void)QuatNormalize(q);
    const vec3_t up = {0, 0, 1};
    QuatTransformVector(q, up, normal);
}

void PlaneThroughPoints(const float* a, const float* b, const float* c, cplane_t& plane)
{
    vec3_t ab, ac;
    for (int i = 0; i < 3; ++i) {
        ab[i] = b[i] - a[i];
        ac[i] = c[i] - a[i];
    }
    // Front faces wind clockwise: the normal faces the side they are seen from.
    CrossProduct(ac, ab, plane.normal);
    (void)VectorNormalize(plane.normal);
    plane.dist = DotProduct(plane.normal, a);
}

// A model's surfaces are tessellated in its own frame; every other surface in the world's.
struct SurfaceFrame {
    const refEntity_t* model = nullptr;

    explicit SurfaceFrame(const trRefEntity_t& entity)
        : model(IsWorldOriented(entity) ? nullptr : &entity.e)
    {
    }
    void Turn(const float* local, vec3_t world) const
    {
        if (!model) {
            std::copy(local, local + 3, world);
            return;
        }
        for (int i = 0; i < 3; ++i)
            world[i] = model->axis[0][i] * local[0] + model->axis[1][i] * local[1] + model->axis[2][i] * local[2];
    }
    void Place(const float* local, vec3_t world) const
    {
        Turn(local, world);
        if (!model)
            return;
        for (int i = 0; i < 3; ++i)
            world[i] += model->origin[i];
    }
};

// The surface's plane in world space, through its entity's frame for a model's surface.
cplane_t WorldSurfacePlane(const drawSurf_t& surface)
{
    cplane_t local {};
    R_SurfacePlane(surface.surface, local);
    const SurfaceFrame frame(*surface.entity);
    if (!frame.model)
        return local;
    cplane_t world {};
    frame.Turn(local.normal, world.normal);
    world.dist = local.dist + DotProduct(world.normal, frame.model->origin);
    return world;
}

bool IsMirrorEntity(const refEntity_t& entity)
{
    return entity.origin[0] == entity.oldOrigin[0] && entity.origin[1] == entity.oldOrigin[1]
        && entity.origin[2] == entity.oldOrigin[2];
}

// A mirror entity near the plane draws the surface whatever its distance; the first other
// entity near it ends the search.
bool HasNearbyMirror(const cplane_t& plane)
{
    for (int i = 0; i < tr.refdef.numEntities; ++i) {
        const refEntity_t& entity = tr.refdef.entities[i].e;
        if (entity.reType != kPortalEntity)
            continue;
        const float distance = DotProduct(entity.origin, plane.normal) - plane.dist;
        if (!(distance >= -kPortalEntityReach && distance <= kPortalEntityReach))
            continue;
        return IsMirrorEntity(entity);
    }
    return false;
}

void ReflectPoint(const vec3_t point, const cplane_t& plane, vec3_t out)
{
    const float distance = DotProduct(plane.normal, point) - plane.dist;
    for (int i = 0; i < 3; ++i)
        out[i] = point[i] - 2.0f * distance * plane.normal[i];
}

void ReflectVector(const vec3_t vector, const vec3_t normal, vec3_t out)
{
    const float along = DotProduct(normal, vector);
    for (int i = 0; i < 3; ++i)
        out[i] = vector[i] - 2.0f * along * normal[i];
}

// The rotation that takes the direction into the surface (-normal) to the camera's forward:
// the surface's yaw and pitch undone, then the camera's angles applied.
struct SurfaceToCamera {
    quat_t undoYaw, undoPitch, camera;

    void Apply(const vec3_t in, vec3_t out) const
    {
        vec3_t a, b;
        QuatTransformVector(undoYaw, in, a);
        QuatTransformVector(undoPitch, a, b);
        QuatTransformVector(camera, b, out);
    }
};

SurfaceToCamera MakeSurfaceToCamera(const cplane_t& plane, const axis_t cameraAxis)
{
    const vec3_t into = {-plane.normal[0], -plane.normal[1], -plane.normal[2]};
    vec3_t surfaceAngles, cameraAngles;
    VectorToAnglesAlt(into, surfaceAngles);
    // With its roll: the angles of the forward axis alone would leave a rotating camera's
    // turned left and up axes, and so its swing, out of the view.
    AxisToAngles(cameraAxis, cameraAngles);
    SurfaceToCamera rotation;
    QuatFromAngles(rotation.undoYaw, 0.0f, -surfaceAngles[1], 0.0f);
    QuatFromAngles(rotation.undoPitch, -surfaceAngles[0], 0.0f, 0.0f);
    QuatFromAngles(rotation.camera, cameraAngles[0], cameraAngles[1], cameraAngles[2]);
    return rotation;
}

// A rotating portal camera turns its left axis about its forward one: steadily by frame
// degrees a second, or in a swing of 4 degrees either way. The entity keeps the axes the cgame
// gave: turned in place, a portal seen through itself would turn again at every level.
void TurnPortalCamera(const refEntity_t& camera, axis_t axes)
{
    for (int i = 0; i < 3; ++i)
        std::copy(camera.axis[i], camera.axis[i] + 3, axes[i]);
    if (camera.oldFrame == 0)
        return;
    const float degrees = camera.frame != 0 ? static_cast<float>(camera.frame) * tr.refdef.timeSeconds
                                            : 4.0f * std::sin(static_cast<float>(tr.refdef.timeMs) * 0.003f);
    RotatePointAroundVector(axes[1], camera.axis[0], camera.axis[1], degrees);
    CrossProduct(axes[0], axes[1], axes[2]);
}

// The scene's portal entity nearest the point.
trRefEntity_t* NearestPortalEntity(const vec3_t point)
{
    trRefEntity_t* nearest = nullptr;
    float nearestDistance = std::numeric_limits<float>::infinity();
    for (int i = 0; i < tr.refdef.numEntities; ++i) {
        trRefEntity_t& entity = tr.refdef.entities[i];
        if (entity.e.reType != kPortalEntity)
            continue;
        const float distance = VectorDistance(entity.e.origin, point);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = &entity;
        }
    }
    return nearest;
}

// A plane through the eye, containing the directions a and b, facing the inside direction.
cplane_t SidePlane(const vec3_t a, const vec3_t b, const vec3_t inside)
{
    cplane_t plane {};
    CrossProduct(a, b, plane.normal);
    (void)VectorNormalize(plane.normal);
    if (DotProduct(plane.normal, inside) < 0.0f) {
        for (float& component : plane.normal)
            component = -component;
    }
    plane.type = kPlaneNonAxial;
    SetPlaneSignbits(&plane);
    return plane;
}

// The portal's screen rectangle as four eye-space planes of the view seen through it (left,
// right, bottom, top), from the current view's projection.
void SetSidePlanes(const PortalRect& rect, viewParms_t& portalView)
{
    const viewParms_t& view = tr.viewParms;
    matrix_t windowToEye;
    MatrixCopy(view.projectionMatrix, windowToEye);
    (void)MatrixInverse(windowToEye);
    MatrixTranslate(windowToEye, -1.0f, -1.0f, -1.0f);
    MatrixScale(windowToEye, 2.0f / static_cast<float>(GLimp_Config().vidWidth),
        2.0f / static_cast<float>(GLimp_Config().vidHeight), 2.0f);
    const float corners[4][2] = {{static_cast<float>(rect.x0), static_cast<float>(rect.y0)},
        {static_cast<float>(rect.x1), static_cast<float>(rect.y1)}, {static_cast<float>(rect.x1), static_cast<float>(rect.y0)},
        {static_cast<float>(rect.x0), static_cast<float>(rect.y1)}};
    vec3_t directions[4];
    for (int i = 0; i < 4; ++i) {
        const vec4_t window = {corners[i][0], corners[i][1], -1.0f, 1.0f};
        vec4_t eye;
        MatrixTransform4(windowToEye, window, eye);
        // The eye looks down -z: a point the projection puts behind it gives the same line.
        const float towardsView = eye[2] * eye[3] > 0.0f ? -1.0f : 1.0f;
        for (int k = 0; k < 3; ++k)
            directions[i][k] = eye[k] * towardsView;
    }
    vec3_t inside = {0, 0, 0};
    for (const vec3_t& direction : directions) {
        for (int k = 0; k < 3; ++k)
            inside[k] += direction[k];
    }
    enum { LowerLeft, UpperRight, LowerRight, UpperLeft };
    portalView.portalClipPlanes[0] = SidePlane(directions[LowerLeft], directions[UpperLeft], inside);
    portalView.portalClipPlanes[1] = SidePlane(directions[LowerRight], directions[UpperRight], inside);
    portalView.portalClipPlanes[2] = SidePlane(directions[LowerLeft], directions[LowerRight], inside);
    portalView.portalClipPlanes[3] = SidePlane(directions[UpperLeft], directions[UpperRight], inside);
}

// The plane beyond which the portal view draws, in the new view's eye space (x right, y up,
// looking down -z): through the camera, facing along its forward axis; for a mirror the
// mirror's own plane.
void SetPortalPlane(const vec3_t normal, float dist, viewParms_t& portalView)
{
    const orientationRecord_t& eye = portalView.orientation;
    cplane_t& plane = portalView.portalClipPlanes[4];
    plane.normal[0] = -DotProduct(normal, eye.axis[1]);
    plane.normal[1] = DotProduct(normal, eye.axis[2]);
    plane.normal[2] = -DotProduct(normal, eye.axis[0]);
    plane.dist = dist - DotProduct(normal, eye.origin);
    plane.type = kPlaneNonAxial;
    SetPlaneSignbits(&plane);
}

// The eye's distance to the nearest corner where the portal plane meets the sides.
float NearCornerDistance(const viewParms_t& portalView)
{
    cplane_t frustum[6];
    std::copy(portalView.portalClipPlanes, portalView.portalClipPlanes + 5, frustum);
    frustum[5] = portalView.portalClipPlanes[4];
    vec3_t corners[4];
    R_CalcFrustumNearCorners(frustum, corners);
    float nearest = std::numeric_limits<float>::infinity();
    for (const vec3_t& corner : corners)
        nearest = std::min(nearest, std::sqrt(DotProduct(corner, corner)));
    return nearest;
}

bool RenderPortalView(drawSurf_t& surface)
{
    PortalRect rect {};
    const PortalScreen screen = R_PortalScreenRect(surface, rect);
    if (screen == PortalScreen::Closed) {
        R_EnqueuePreparePortal(&surface);
        R_EnqueueFinalisePortal(&surface);
    }
    if (screen != PortalScreen::Draw) {
        portalTessellation.reset();
        return false;
    }

    viewParms_t portalView = tr.viewParms;
    const cplane_t plane = WorldSurfacePlane(surface);
    vec3_t localCentre = {0, 0, 0};
    for (int i = 0; i < tess.numVertexes; ++i) {
        for (int k = 0; k < 3; ++k)
            localCentre[k] += tess.verts[i].xyz[k] / static_cast<float>(tess.numVertexes);
    }
    // The portal entities stand in the world: a model's portal is looked for where the model
    // puts it.
    vec3_t centre;
    SurfaceFrame(*surface.entity).Place(localCentre, centre);
    trRefEntity_t* portalEntity = NearestPortalEntity(centre);
    if (!portalEntity) {
        portalTessellation.reset();
        return false;
    }
    const refEntity_t& camera = portalEntity->e;

    const viewParms_t& current = tr.viewParms;
    orientationRecord_t& eye = portalView.orientation;
    vec3_t clipNormal;
    float clipDist;
    if (IsMirrorEntity(camera)) {
        ReflectPoint(current.orientation.origin, plane, eye.origin);
        ReflectVector(current.orientation.axis[0], plane.normal, eye.axis[0]);
        ReflectVector(current.orientation.axis[1], plane.normal, eye.axis[1]);
        for (int k = 0; k < 3; ++k)
            portalView.pvsOrigin[k] = camera.oldOrigin[k] + plane.normal[k];
        portalView.isMirror = true;
        std::copy(plane.normal, plane.normal + 3, clipNormal);
        clipDist = plane.dist;
    } else {
        axis_t cameraAxes;
        TurnPortalCamera(camera, cameraAxes);
        const SurfaceToCamera rotation = MakeSurfaceToCamera(plane, cameraAxes);
        rotation.Apply(current.orientation.axis[0], eye.axis[0]);
        rotation.Apply(current.orientation.axis[1], eye.axis[1]);
        vec3_t towardsSurface, turned;
        for (int k = 0; k < 3; ++k)
            towardsSurface[k] = centre[k] - current.orientation.origin[k];
        rotation.Apply(towardsSurface, turned);
        for (int k = 0; k < 3; ++k)
            eye.origin[k] = camera.oldOrigin[k] - turned[k];
        std::copy(camera.oldOrigin, camera.oldOrigin + 3, portalView.pvsOrigin);
        portalView.isMirror = false;
        std::copy(camera.axis[0], camera.axis[0] + 3, clipNormal);
        clipDist = DotProduct(camera.axis[0], camera.oldOrigin);
    }
    CrossProduct(eye.axis[0], eye.axis[1], eye.axis[2]);
    portalTessellation.reset();
    if (portalView.isMirror)
        ++portalView.mirrorCount;
    // An odd number of reflections turns the view's handedness over.
    if (portalView.mirrorCount & 1) {
        for (float& component : eye.axis[2])
            component = -component;
    }

    R_EnqueuePreparePortal(&surface);
    viewParms_t kept = tr.viewParms;
    kept.portalViewsDrawn = true;
    ++portalView.portalLevel;

    portalView.scissorX = std::min(rect.x0, rect.x1);
    portalView.scissorY = std::min(rect.y0, rect.y1);
    portalView.scissorWidth = std::max(rect.x0, rect.x1) + 1 - portalView.scissorX;
    portalView.scissorHeight = std::max(rect.y0, rect.y1) + 1 - portalView.scissorY;

    SetSidePlanes(rect, portalView);
    SetPortalPlane(clipNormal, clipDist, portalView);
    portalView.zNear = std::max(Legacy("r_znear").floatValue, NearCornerDistance(portalView));

    if (portalView.viewportWidth > 0 && portalView.viewportHeight > 0)
        R_RenderView(portalView);

    tr.viewParms = kept;
    R_EnqueueFinalisePortal(&surface);
    return true;
}

} // namespace

void R_SetPortalTessellation(const PortalTessellation& tessellation)
{
    portalTessellation = tessellation;
}

void R_SurfacePlane(const int* surface, cplane_t& plane)
{
    plane = {};
    switch (static_cast<SurfaceType>(*surface)) {
    case SurfaceType::Face:
        plane = reinterpret_cast<const faceSurface_t*>(surface)->plane;
        return;
    case SurfaceType::Triangles: {
        const auto* soup = reinterpret_cast<const triSurface_t*>(surface);
        if (soup->numTriangles < 1)
            break;
        const int* indexes = soup->triangles[0].indexes;
        PlaneThroughPoints(soup->verts[indexes[0]].xyz, soup->verts[indexes[1]].xyz, soup->verts[indexes[2]].xyz, plane);
        return;
    }
    case SurfaceType::Poly: {
        const auto* polygon = reinterpret_cast<const srfPoly_t*>(surface);
        if (polygon->numVerts < 3)
            break;
        PlaneThroughPoints(polygon->verts[0].xyz, polygon->verts[1].xyz, polygon->verts[2].xyz, plane);
        return;
    }
    default:
        break;
    }
    plane.normal[0] = 1.0f;
    plane.dist = 0.0f;
}

PortalScreen R_PortalScreenRect(drawSurf_t& surface, PortalRect& rect)
{
    const viewParms_t& view = tr.viewParms;
    rect = {view.scissorX, view.scissorY, view.scissorX + view.scissorWidth - 1, view.scissorY + view.scissorHeight - 1};

    trRefEntity_t& entity = *surface.entity;
    tr.currentEntity = &entity;
    if (IsWorldOriented(entity))
        tr.orientation = view.world;
    else
        R_RotateEntityForViewParms(entity.e, view, tr.orientation);

    if (GLimp_Config().smpActive) {
        Log::DefaultLogger().Warn("portals are not compatible with r_smp");
        return PortalScreen::Closed;
    }
    if (!portalTessellation.tessellate(surface) || tess.numVertexes <= 0 || tess.numIndexes <= 0) {
        Log::DefaultLogger().Warn("failed to generate portal vertices");
        return PortalScreen::Closed;
    }

    unsigned int allFlags = ~0u;
    bool behindNear = false;
    PortalRect bounds {999999, 999999, -999999, -999999};
    for (int i = 0; i < tess.numVertexes; ++i) {
        vec4_t eyePoint, clip, normalized, window;
        R_TransformModelToClip(tess.verts[i].xyz, tr.orientation.modelViewMatrix, view.projectionMatrix, eyePoint, clip);
        unsigned int flags = 0;
        const float w = clip[3];
        flags |= clip[0] >= w ? 0x1u : 0u;
        flags |= clip[0] <= -w ? 0x2u : 0u;
        flags |= clip[1] >= w ? 0x4u : 0u;
        flags |= clip[1] <= -w ? 0x8u : 0u;
        flags |= clip[2] >= w ? 0x10u : 0u;
        flags |= clip[2] <= -w ? 0x20u : 0u;
        allFlags &= flags;
        behindNear = behindNear || (flags & 0x20u);
        R_TransformClipToWindow(clip, view, normalized, window);
        const int x = ToPixel(window[0]);
        const int y = ToPixel(window[1]);
        bounds = {std::min(bounds.x0, x), std::min(bounds.y0, y), std::max(bounds.x1, x), std::max(bounds.y1, y)};
    }
    if (!behindNear)
        rect = {std::max(rect.x0, bounds.x0), std::max(rect.y0, bounds.y0), std::min(rect.x1, bounds.x1),
            std::min(rect.y1, bounds.y1)};
    if (allFlags)
        return PortalScreen::OffScreen;

    // A model's vertexes and normals are turned as well as moved into the world: the side a
    // turned model's portal shows is the one its turned normals face.
    const SurfaceFrame frame(entity);
    float shortest = std::numeric_limits<float>::infinity();
    int facing = 0;
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        const shaderVertex_t& vertex = tess.verts[tess.indexes[i]];
        vec3_t localNormal, normal, position, offset;
        QtangentNormal(vertex.qtangents, localNormal);
        frame.Turn(localNormal, normal);
        frame.Place(vertex.xyz, position);
        for (int k = 0; k < 3; ++k)
            offset[k] = position[k] - view.orientation.origin[k];
        shortest = std::min(shortest, DotProduct(offset, offset));
        if (DotProduct(offset, normal) < 0.0f)
            ++facing;
    }
    if (facing == 0)
        return PortalScreen::OffScreen;

    if (HasNearbyMirror(WorldSurfacePlane(surface)))
        return PortalScreen::Draw;
    const float range = surface.shader->portalRange;
    return shortest > range * range ? PortalScreen::Closed : PortalScreen::Draw;
}

bool R_MirrorViewBySurface(drawSurf_t& surface)
{
    const int level = tr.viewParms.portalLevel;
    if (level > 0 && level >= Legacy("r_max_portal_levels").intValue)
        return false;
    if (Legacy("r_noportals").intValue)
        return false;
    return RenderPortalView(surface);
}
