/*
 * Turns one view into its slice of the frame's shared draw surface and interaction arrays and
 * queues its depth and full commands. World surfaces go in first, under an infinite projection;
 * the finite projection, shadow splits, entities and light interactions follow. Mirror and portal
 * surfaces are handled between the two commands, so views rendered for them are queued ahead of
 * this view's full pass. State travels through the global tr: tr.viewParms is the current view,
 * and tr.refdef holds the arrays with their running counts.
 */
#include "engine/renderer/frontend/ViewFrontEnd.h"

#include <algorithm>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Plane.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/frontend/WorldWalk.h"
#include "engine/renderer/frontend/DrawSurfaceList.h"
#include "engine/renderer/frontend/EntitySurfaces.h"
#include "engine/renderer/frontend/LightInteractions.h"
#include "engine/renderer/frontend/MaterialViews.h"
#include "engine/renderer/frontend/PortalViews.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/ViewSetup.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kMaxViews = 10;
// The shader sort value of mirrors and portals.
constexpr int kSortPortal = 1;
constexpr int kNoWorldModel = 0x1;
// The view distance of a scene without a world.
constexpr float kModelViewFar = 2048.0f;

void (*botDebugReplay)() = nullptr;

const LegacyCvar& Legacy(const char* name)
{
    return *Cvar_FindVar(name);
}

enum class FarPlane : uint8_t { Infinite, Finite };

// The infinite pass hands on a far distance of 0 whatever r_zfar says; the finite pass takes the
// larger of r_zfar and the scene's own distance. For a scene distance of 3000, an r_zfar of 0 or
// 2000 gives 3000, and 4096 gives 4096.
void SetupProjection(viewParms_t& view, FarPlane farPlane)
{
    float far = (tr.refdef.viewFlags & kNoWorldModel) ? kModelViewFar : R_FarthestVisBoundsCorner(view);
    const float zNear = view.portalLevel > 0 ? view.zNear : Legacy("r_znear").floatValue;
    const float zFar = Legacy("r_zfar").floatValue;
    if (zFar != 0.0f)
        far = std::max(zFar, far);
    else if (farPlane == FarPlane::Infinite)
        far = 0.0f;
    R_SetupViewProjection(view, zNear, farPlane == FarPlane::Finite ? far : 0.0f);
    if (view.portalLevel == 0)
        MatrixCopy(view.projectionMatrix, view.projectionMatrixNonPortal);
}

// A portal view's eye-space clip planes, in world space, replace the sides and the near plane.
void SetupPortalFrustum(viewParms_t& view)
{
    // The inverse view matrix takes the planes from eye to world space, where the world walk tests
    // node boxes against frustums[0].
    matrix_t eyeToWorld;
    MatrixAffineInverse(view.world.viewMatrix, eyeToWorld);
    for (int i = 0; i < kFrustumCullPlanes; ++i) {
        const cplane_t& eye = view.portalClipPlanes[i];
        const vec4_t in = {eye.normal[0], eye.normal[1], eye.normal[2], eye.dist};
        vec4_t out;
        MatrixTransformNormalPlane(eyeToWorld, in, out);
        cplane_t& plane = view.frustums[0][i];
        plane.normal[0] = out[0];
        plane.normal[1] = out[1];
        plane.normal[2] = out[2];
        plane.dist = out[3];
        // A turned plane can face any way, so type and sign bits are set anew; the box test relies
        // on both.
        plane.type = kPlaneNonAxial;
        SetPlaneSignbits(&plane);
    }
}

void R_AddScenePolygons()
{
    // The append call takes no entity, so the current one is set first; -1 means no lightmap.
    tr.currentEntity = &R_WorldEntity();
    for (int i = 0; i < tr.refdef.numPolys; ++i) {
        srfPoly_t& poly = tr.refdef.polys[i];
        R_AppendDrawSurface(&poly.surfaceType, R_GetShaderByHandle(poly.hShader), -1, poly.fogIndex, false);
    }
}

} // namespace

void R_RenderView(const viewParms_t& parms)
{
    // Both counters rise before the limit is tested, so a skipped view still counts, but it leaves
    // tr.viewParms untouched.
    const int viewIndex = ++tr.viewCountInFrame;
    ++tr.viewCount;
    if (viewIndex >= kMaxViews) {
        Log::DefaultLogger().Notice(
            "MAX_VIEWS (%i) hit. Don't add more mirrors or portals. Skipping view ...", kMaxViews);
        return;
    }
    ++tr.pc.views;

    viewParms_t& view = tr.viewParms;
    view = parms;
    view.viewIndex = viewIndex;
    view.sceneNumber = tr.frameSceneNum;
    view.frameCount = tr.frameCount;
    // The counts before this view adds anything mark where its slices begin: going from 200 to 350
    // surfaces gives 150, starting at entry 200.
    const int firstDrawSurface = tr.refdef.numDrawSurfaces;
    const int firstInteraction = tr.refdef.numInteractions;

    R_SetupViewOrientation(view);
    tr.orientation = view.world;
    SetupProjection(view, FarPlane::Infinite);
    if (view.portalLevel > 0)
        SetupPortalFrustum(view);
    else
        R_SetupViewFrustum(view, Legacy("r_znear").floatValue);

    const bool materialWorld = R_AddMaterialWorldSurfaces(view);
    if (!materialWorld)
        R_AddWorldToView();
    if (Legacy("r_drawpolies").intValue)
        R_AddScenePolygons();

    // The far distance depends on the visible bounds, which the world walk gathers, so this cannot
    // move ahead of it.
    SetupProjection(view, FarPlane::Finite);
    R_SetupUnprojection(view, GLimp_Config().vidWidth, GLimp_Config().vidHeight);
    tr.orientation = view.world;
    R_SetupShadowSplits(view, std::clamp(Legacy("r_parallelShadowSplits").intValue, 0, kMaxFrustums - 1),
        Legacy("r_parallelShadowSplitWeight").floatValue);

    if (Legacy("r_drawentities").intValue)
        R_AddEntitySurfaces();
    R_BuildLightInteractions();

    // The scene's vector stays in world space for the portal views rendered in between; each
    // command of this view carries it in this view's eye space.
    vec3_t worldBlur;
    std::copy(tr.refdef.motionBlurVector, tr.refdef.motionBlurVector + 3, worldBlur);
    R_MotionBlurToEye(view, worldBlur, tr.refdef.motionBlurVector);

    // The slices are closed here, before portal views append their own entries behind them.
    view.drawSurfaces = tr.refdef.drawSurfaces + firstDrawSurface;
    view.drawSurfaceCount = tr.refdef.numDrawSurfaces - firstDrawSurface;
    view.interactions = tr.refdef.interactions ? tr.refdef.interactions + firstInteraction : nullptr;
    view.interactionCount = tr.refdef.numInteractions - firstInteraction;
    // The materials draw in the depth pass even when the view lists no surface of its own.
    if (view.drawSurfaceCount > 0 || materialWorld) {
        R_SortDrawSurfaces();
        R_EnqueueDrawView(viewIndex, ViewPass::DepthPrepass);
        if (materialWorld)
            R_RenderMaterialPortalViews();
        // Sorting puts the portal surfaces side by side: starts of 4 and 6 give surfaces 4 and 5,
        // equal starts give none. The loop rereads tr.viewParms through view, so each call has to
        // leave this view's parameters in place.
        for (int i = view.firstDrawSurfOfSort[kSortPortal]; i < view.firstDrawSurfOfSort[kSortPortal + 1]; ++i)
            (void)R_MirrorViewBySurface(view.drawSurfaces[i]);
    }
    R_MotionBlurToEye(view, worldBlur, tr.refdef.motionBlurVector);
    // Queued even when the view has no surfaces and the depth pass was left out.
    R_EnqueueDrawView(viewIndex, ViewPass::Full);
    std::copy(worldBlur, worldBlur + 3, tr.refdef.motionBlurVector);
    if (botDebugReplay && Legacy("r_debugSurface").intValue)
        botDebugReplay();
}

void R_SetBotDebugReplay(void (*replay)())
{
    botDebugReplay = replay;
}
