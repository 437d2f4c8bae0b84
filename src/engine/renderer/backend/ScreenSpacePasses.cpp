/*
 * Draws full-screen effects over a rendered view: global fog, motion blur, ambient occlusion and
 * bloom. Each pass first checks whether it applies and otherwise returns without drawing, then
 * sets blending and culling, binds its program and images, and draws a quad under a pushed
 * projection that it pops again. They share the back end's view records and the index of the
 * current main framebuffer, which motion blur switches. Fog and occlusion bind no framebuffer here
 * and blend into the one bound on entry. The passes that sample depth need the current depth image
 * filled beforehand.
 */
#include "engine/renderer/backend/ScreenSpacePasses.h"

#include <cmath>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/detail/StageUniforms.h"
#include "engine/renderer/backend/detail/ViewportQuad.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/detail/GLStateCalls.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/view/FogVolume.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

using Renderer::detail::BindSampler;
using Renderer::detail::DrawViewportQuad;
using Renderer::detail::PushViewportProjection;

namespace {

// Bits of the scene's viewFlags, each tested with a mask, so a view can carry both.
constexpr int kNoWorldModel = 0x1;
constexpr int kNoBloom = 0x100;

// The screen effects belong to the view the player sees, never to one seen through a portal.
bool TakesScreenEffects()
{
    // A view without the world model is excluded as well.
    return (backEnd.refdef.viewFlags & kNoWorldModel) == 0 && backEnd.viewParms.portalLevel <= 0;
}

// Dividing by 360 instead of 180 halves the angle while converting it to radians: 90 degrees gives
// tan(45°) = 1.
float HalfFovTangent(float fovDegrees)
{
    return std::tan(fovDegrees * static_cast<float>(M_PI) / 360.0f);
}

// One sweep pass of the bloom blur from the source image into the target, whose whole
// size the projection spans.
template <typename Program>
void BlurPass(Program& program, image_t* source, FBO_t* target)
{
    // The source must not be the image behind this target, since GL leaves sampling an image while
    // drawing into it undefined.
    R_BindFBO(target);
    GL_SetClearColor(0.0f, 0.0f, 0.0f);
    Renderer::detail::StateCalls().clear(GL_COLOR_BUFFER_BIT);
    GL_State(GLS_DEPTHTEST_DISABLE);
    // The caller's projection is saved here and restored at the end, because bloom still needs it
    // for its last quad.
    GL_PushMatrix();
    matrix_t projection;
    MatrixOrthogonalProjectionAlt(projection, 0.0f, static_cast<float>(target->width), 0.0f,
        static_cast<float>(target->height), -99999.0f, 99999.0f);
    GL_SetProjectionMatrix(projection);
    program.BindProgram(0);
    program.u_DeformMagnitude::SetValue(Cvar_VariableValueOr("r_bloomBlur", 1.0f));
    // The size of one texel of the target, so that offsets in the shader can be counted in texels.
    const vec2_t texScale = {1.0f / static_cast<float>(target->width), 1.0f / static_cast<float>(target->height)};
    program.u_TexScale::SetValue(texScale);
    // The program inherits from one class for each uniform, and the cast picks the sampler meant.
    BindSampler(static_cast<u_ColorMap&>(program), 0, source);
    DrawViewportQuad(program);
    GL_PopMatrix();
}

float Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

void RB_RenderGlobalFog()
{
    const bspWorld_t* world = R_WorldState().world;
    // The null check on the world has to come before its index is read. A negative index means no
    // global fog, and one past the last volume is refused too.
    if ((backEnd.refdef.viewFlags & kNoWorldModel) || R_BackEndSettings().noFog || !world || world->globalFog < 0
        || world->globalFog >= world->numFogs)
        return;
    const viewParms_t& view = backEnd.viewParms;
    const fogVolume_t& fog = world->fogs[world->globalFog];

    GL_SetCull(CT_TWO_SIDED);
    GLShader_fogGlobal& program = *gl_fogGlobalShader;
    program.BindProgram(0);
    // The fog plane below is read from this orientation, so it has to be set to the world's first.
    // It remains set after the pass.
    backEnd.orientation = view.world;
    program.u_ViewOrigin::SetValue(view.orientation.origin);
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    GLimp_LogCommentf(
        "--- RB_RenderGlobalFog( fogNum = %i, originalBrushNumber = %i ) ---\n", world->globalFog, fog.brushNumber);
    // The fog is mixed over the scene by its alpha, with no depth test as the quad has no
    // meaningful depth.
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);

    const float* modelView = backEnd.orientation.modelViewMatrix;
    vec3_t local;
    for (int i = 0; i < 3; ++i)
        local[i] = backEnd.orientation.origin[i] - view.orientation.origin[i];
    // Elements 2, 6 and 10 are the view's z row in a column-major matrix, negated because GL looks
    // down -z. The last component shifts by the eye's position along the forward axis, so a dot
    // product with a point gives its distance ahead.
    vec4_t distanceVector = {-modelView[2], -modelView[6], -modelView[10], Dot(local, view.orientation.axis[0])};
    // Scaling turns that distance into a fog texture coordinate: with tcScale 0.001, a point 500
    // units ahead gives 0.5.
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

void RB_RenderMotionBlur()
{
    // Tests the program pointer as well, because it is dereferenced below.
    if (!GLimp_Config2().motionBlur || !TakesScreenEffects() || !gl_motionblurShader)
        return;
    GL_State(GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);
    GLShader_motionblur& program = *gl_motionblurShader;
    program.BindProgram(0);
    // Must come before the index changes, as it is the finished scene that has to be read.
    BindSampler(static_cast<u_ColorMap&>(program), 0, builtinImages.currentRenderImage[backEnd.currentMainFBO]);
    // The blurred image cannot be drawn over the one it reads: it goes into the other main
    // framebuffer, which the rest of the view then draws into.
    backEnd.currentMainFBO = 1 - backEnd.currentMainFBO;
    R_BindFBO(rendererFBOs.mainFBO[backEnd.currentMainFBO]);
    program.u_blurVec::SetValue(backEnd.refdef.motionBlurVector);
    BindSampler(static_cast<u_DepthMap&>(program), 1, builtinImages.currentDepthImage);
    PushViewportProjection();
    DrawViewportQuad(program);
    GL_PopMatrix();
    GL_CHECK_ERRORS();
}

void RB_RenderSSAO()
{
    // Logged before the checks, so the entry appears even when the pass is skipped.
    GLimp_LogComment("--- RB_RenderSSAO ---\n");
    if (!TakesScreenEffects() || !gl_ssaoShader)
        return;
    const viewParms_t& view = backEnd.viewParms;
    // The occlusion term multiplies what the opaque surfaces left.
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
    GL_SetCull(CT_TWO_SIDED);
    // A negative setting replaces the scene with a flat grey, so the multiplication leaves the
    // occlusion term alone on the screen.
    if (Cvar_VariableValueOr("r_ssao", 0.0f) < 0.0f) {
        const float f = R_WorldState().mapInverseLightScale;
        GL_SetClearColor(f, f, f);
        Renderer::detail::StateCalls().clear(GL_COLOR_BUFFER_BIT);
    }
    GLShader_ssao& program = *gl_ssaoShader;
    program.BindProgram(0);
    const float width = static_cast<float>(GLimp_Config().vidWidth);
    const float height = static_cast<float>(GLimp_Config().vidHeight);
    // The first two values are the width and height of one pixel at distance 1: a field of view of
    // 90 degrees over 1280 pixels gives 2 / 1280 = 0.0015625.
    const vec3_t zFar = {2.0f * HalfFovTangent(view.fovX) / width, 2.0f * HalfFovTangent(view.fovY) / height, view.zFar};
    program.u_zFar::SetValue(zFar);
    const float zNear = Cvar_VariableValueOr("r_znear", 3.0f);
    const vec3_t unprojection = {-zNear * view.zFar, 2.0f * (view.zFar - zNear), 2.0f * view.zFar - zNear};
    program.u_UnprojectionParams::SetValue(unprojection);
    BindSampler(static_cast<u_DepthMap&>(program), 0, builtinImages.currentDepthImage);
    PushViewportProjection();
    DrawViewportQuad(program);
    GL_PopMatrix();
    GL_CHECK_ERRORS();
}

void RB_RenderBloom()
{
    // Everything the pass dereferences is checked up front, so it never stops halfway with a
    // pushed matrix or a foreign framebuffer bound.
    if (!GLimp_Config2().bloom || !TakesScreenEffects() || (backEnd.refdef.viewFlags & kNoBloom) || !gl_contrastShader
        || !gl_blurXShader || !gl_blurYShader || !gl_screenShader || !rendererFBOs.contrastRenderFBO)
        return;
    // This one projection serves the contrast quad and the final one; the blur passes push their
    // own in between.
    PushViewportProjection();
    GL_State(GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);

    GLShader_contrast& contrast = *gl_contrastShader;
    contrast.BindProgram(0);
    contrast.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    BindSampler(static_cast<u_ColorMap&>(contrast), 0, builtinImages.currentRenderImage[backEnd.currentMainFBO]);
    // The scene is read from the main image and written into a separate framebuffer, so it stays
    // intact for the final addition.
    R_BindFBO(rendererFBOs.contrastRenderFBO);
    GL_SetClearColor(0.0f, 0.0f, 0.0f);
    Renderer::detail::StateCalls().clear(GL_COLOR_BUFFER_BIT);
    DrawViewportQuad(contrast);

    // Each pass reads what the one before it wrote, the first the contrast image; the two
    // sweeps go on alternating between the bloom framebuffers.
    const int passes = static_cast<int>(Cvar_VariableValueOr("r_bloomPasses", 2.0f));
    // With two passes the chain is contrast to 0, 0 to 1, then 1 to 0 and 0 to 1, and image 1 is
    // added to the scene. With none, the contrast image is added unblurred.
    image_t* source = builtinImages.contrastRenderFBOImage;
    int target = 0;
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int i = 0; i < passes; ++i) {
            if (sweep == 0)
                BlurPass(*gl_blurXShader, source, rendererFBOs.bloomRenderFBO[target]);
            else
                BlurPass(*gl_blurYShader, source, rendererFBOs.bloomRenderFBO[target]);
            // Source and next target are always different images, because the target flips right
            // after its image becomes the source.
            source = builtinImages.bloomRenderFBOImage[target];
            target = 1 - target;
        }
    }

    // The blur left a bloom framebuffer bound, so the scene's own has to be bound again.
    R_BindFBO(rendererFBOs.mainFBO[backEnd.currentMainFBO]);
    GLShader_screen& screen = *gl_screenShader;
    screen.BindProgram(0);
    // Set again because the blur passes turned blending off. One plus one adds the glow to the
    // scene without darkening it.
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    BindSampler(static_cast<u_CurrentMap&>(screen), 0, source);
    DrawViewportQuad(screen);
    GL_PopMatrix();
    GL_CHECK_ERRORS();
}
