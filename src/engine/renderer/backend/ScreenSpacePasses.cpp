#include "engine/renderer/backend/ScreenSpacePasses.h"

#include "engine/renderer/backend/detail/StageUniforms.h"
#include "engine/renderer/backend/detail/ViewportQuad.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/view/FogVolume.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"

using Renderer::detail::BindSampler;
using Renderer::detail::DrawViewportQuad;
using Renderer::detail::PushViewportProjection;

namespace {

constexpr int kNoWorldModel = 0x1;

float Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

void RB_RenderGlobalFog()
{
    const bspWorld_t* world = R_WorldState().world;
    if ((backEnd.refdef.viewFlags & kNoWorldModel) || R_BackEndSettings().noFog || !world || world->globalFog < 0
        || world->globalFog >= world->numFogs)
        return;
    const viewParms_t& view = backEnd.viewParms;
    const fogVolume_t& fog = world->fogs[world->globalFog];

    GL_SetCull(CT_TWO_SIDED);
    GLShader_fogGlobal& program = *gl_fogGlobalShader;
    program.BindProgram(0);
    backEnd.orientation = view.world;
    program.u_ViewOrigin::SetValue(view.orientation.origin);
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    GLimp_LogCommentf(
        "--- RB_RenderGlobalFog( fogNum = %i, originalBrushNumber = %i ) ---\n", world->globalFog, fog.brushNumber);
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);

    const float* modelView = backEnd.orientation.modelViewMatrix;
    vec3_t local;
    for (int i = 0; i < 3; ++i)
        local[i] = backEnd.orientation.origin[i] - view.orientation.origin[i];
    vec4_t distanceVector = {-modelView[2], -modelView[6], -modelView[10], Dot(local, view.orientation.axis[0])};
    for (float& value : distanceVector)
        value *= fog.tcScale;
    program.u_FogDistanceVector::SetValue(distanceVector);
    program.u_Color::SetValue(fog.color);
    program.u_ViewMatrix::SetValue(false, view.world.viewMatrix);
    program.u_UnprojectMatrix::SetValue(false, view.unprojectionMatrix);
    BindSampler(static_cast<u_ColorMap&>(program), 0, builtinImages.fogImage);
    BindSampler(static_cast<u_DepthMap&>(program), 1, builtinImages.currentDepthImage);

    PushViewportProjection();
    DrawViewportQuad(program);
    GL_PopMatrix();
    GL_CHECK_ERRORS();
}
