/*
 * Runs the full-screen passes that follow a drawn scene and fills the color grading texture. The
 * post-process command first stores its scene and view in backEnd, because the passes read them
 * from there. The scene's image sits in one of two main framebuffers, chosen by
 * backEnd.currentMainFBO: the smoothing pass reads that one, writes the other and flips the index,
 * so the camera pass picks up the newest image whether or not smoothing ran. Color grading images
 * are copied, one slot at a time, into a 3D texture that the camera pass samples.
 */
#include "engine/renderer/backend/PostProcess.h"

#include <GL/glew.h>

#include <cstdint>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/CommandReport.h"
#include "engine/renderer/backend/detail/ViewportQuad.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::detail::DrawViewportQuad;
using Renderer::detail::NextCommand;
using Renderer::detail::PushViewportProjection;
using Renderer::detail::RenderCommandKind;
using Renderer::detail::ReportedToNullBackEnd;

constexpr int kNoWorldModel = 0x1;
constexpr int kColorGradeLayers = 16;

float LegacyValue(const char* name, float defaultValue)
{
    return Cvar_VariableValueOr(name, defaultValue);
}

bool SceneHasWorld()
{
    return (backEnd.refdef.viewFlags & kNoWorldModel) == 0;
}

// The handle returned by the bind matters only with bindless textures, where the shader gets it
// through the uniform.
void BindSampler(GLUniformSampler& sampler, int unit, image_t* image)
{
    const uint64_t handle = GL_BindToTMU(unit, image);
    if (GLimp_Config2().hasBindlessTexture)
        sampler.SetValueBindless(handle);
}

// For the texture on the active unit.
void SetFilter(GLint filter)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// Only within the size the scene gave with its buffer; a side of 0 (or less) reads nothing.
void FillPixelTarget()
{
    const trRefdef_t& scene = backEnd.refdef;
    if (!scene.captureBuffer || scene.captureWidth <= 0 || scene.captureHeight <= 0)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Reads the framebuffer bound at this moment, so it must come after the camera pass, which
    // binds the null one. Rows arrive bottom first, and at 4 bytes a pixel they need no padding.
    glReadPixels(0, 0, scene.captureWidth, scene.captureHeight, GL_RGBA, GL_UNSIGNED_BYTE, scene.captureBuffer);
    const size_t pixels = static_cast<size_t>(scene.captureWidth) * static_cast<size_t>(scene.captureHeight);
    // Makes the capture opaque whatever alpha the framebuffer held: for two pixels, bytes 3 and 7
    // are set.
    for (size_t i = 0; i < pixels; ++i)
        scene.captureBuffer[i * 4 + 3] = 255;
}

} // namespace

void RB_FXAA()
{
    GLimp_LogComment("--- RB_FXAA ---\n");
    if (!SceneHasWorld() || backEnd.viewParms.portalLevel != 0 || LegacyValue("r_FXAA", 0.0f) == 0.0f
        || !gl_fxaaShader)
        return;
    GL_State(GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);
    GLShader_fxaa& program = *gl_fxaaShader;
    program.BindProgram(0);
    BindSampler(program, 0, builtinImages.currentRenderImage[backEnd.currentMainFBO]);
    // The algorithm blends by sampling between texels; the main framebuffers are read texel
    // for texel everywhere else, so they are filtered only for this pass. Nearest filtering
    // would leave every edge as it was.
    GL_SelectTexture(0);
    SetFilter(GL_LINEAR);
    // Turns 0 into 1 and 1 into 0. The old index must already have been used for the sampler
    // above, or the pass would sample the framebuffer it draws into.
    backEnd.currentMainFBO = 1 - backEnd.currentMainFBO;
    R_BindFBO(rendererFBOs.mainFBO[backEnd.currentMainFBO]);
    PushViewportProjection();
    DrawViewportQuad(program);
    GL_PopMatrix();
    GL_SelectTexture(0);
    // Filtering belongs to the texture object, so this needs the source image still bound to unit
    // 0.
    SetFilter(GL_NEAREST);
    GL_CHECK_ERRORS();
}

void RB_CameraPostFX()
{
    GLimp_LogComment("--- RB_CameraPostFX ---\n");
    if (!SceneHasWorld() || backEnd.viewParms.portalLevel > 0 || !gl_cameraEffectsShader)
        return;
    // Pushed only after the early return, so that every push meets its pop below.
    PushViewportProjection();
    GL_State(GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);
    GLShader_cameraEffects& program = *gl_cameraEffectsShader;
    program.BindProgram(0);
    program.u_LightFactor::SetValue(R_WorldState().mapLightScale);
    program.u_ColorModulate::SetValue(backEnd.viewParms.colorGradingWeights);
    // A gamma of 2 gives the shader 0.5.
    program.u_InverseGamma::SetValue(1.0f / LegacyValue("r_gamma", 1.0f));
    R_BindNullFBO();
    BindSampler(static_cast<u_CurrentMap&>(program), 0, builtinImages.currentRenderImage[backEnd.currentMainFBO]);
    if (r_colorGrading.Get())
        BindSampler(static_cast<u_ColorMap3D&>(program), 3, builtinImages.colorGradeImage);
    DrawViewportQuad(program);
    GL_PopMatrix();
    GL_CHECK_ERRORS();
}

const RenderCommand* RenderPostProcessCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::RenderPostProcess))
        return NextCommand(this);
    GLimp_LogComment("--- RenderPostProcessCommand::ExecuteSelf ---\n");
    // Surfaces still batched belong to the earlier scene and view, so they are drawn before those
    // are replaced.
    if (tess.numIndexes)
        Tess_End();
    backEnd.refdef = refdef;
    backEnd.viewParms = viewParms;
    if (GLimp_Config2().hasMaterialSystem)
        materialSystem.CullSurfaces();
    RB_FXAA();
    RB_CameraPostFX();
    FillPixelTarget();
    GL_CHECK_ERRORS();
    return NextCommand(this);
}

const RenderCommand* SetColorGradingCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::SetColorGrading))
        return NextCommand(this);
    GLimp_LogComment("--- SetColorGradingCommand::ExecuteSelf ---\n");
    // The range check comes first because slot indexes the array in the next test. An image
    // already in its slot is not copied again.
    if (slot < 0 || slot >= kColorGradeSlots || glState.colorGradeImages[slot] == image || !builtinImages.colorGradeImage)
        return NextCommand(this);
    // Through a pixel buffer, so the texels never leave the GPU.
    GL_Bind(image);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, rendererBuffers.colorGradePBO);
    // With a pack buffer bound, the null pointer means byte offset 0 in that buffer.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, rendererBuffers.colorGradePBO);
    GL_Bind(builtinImages.colorGradeImage);
    // Slot 2 covers layers 32 to 47.
    const int firstLayer = slot * kColorGradeLayers;
    // An image 16 texels wide holds its tiles one below another, so they are contiguous in the
    // buffer and one upload fills all sixteen layers.
    if (image->uploadWidth == kColorGradeLayers) {
        glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, firstLayer, 16, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    } else {
        // A 256 × 16 strip of sixteen 16 × 16 tiles side by side.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 256);
        // A tile's row is 16 texels of 4 bytes, so tile 3 starts at byte 192; the row length of
        // 256 puts its second row 1024 bytes later, at 1216.
        for (int i = 0; i < kColorGradeLayers; ++i)
            glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, firstLayer + i, 16, 16, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                reinterpret_cast<const void*>(static_cast<uintptr_t>(i) * 64));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // Left bound, it would make later texture uploads take their memory pointers as buffer
    // offsets.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glState.colorGradeImages[slot] = image;
    GL_CHECK_ERRORS();
    return NextCommand(this);
}
