/*
 * Draws one shader stage of the current batch as a 2-D picture, or passes it to Render_generic3D
 * when the back end is not in 2-D mode. GL state and program variant come first, then the uniforms
 * and textures, and last the vertex pointers and the draw. The texture matrix comes from tess, and
 * the combined model-view-projection matrix from the top of glState's stack.
 */
#include "engine/renderer/backend/StageRenderers.h"

#include <GL/glew.h>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/StageComputations.h"
#include "engine/renderer/shader/AnimatedImage.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/StageUniforms.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

void Render_generic2D(shaderStage_t* stage)
{
    if (!backEnd.projection2D) {
        Render_generic3D(stage);
        return;
    }
    GLimp_LogComment("--- Render_generic2D ---\n");

    GLShader_generic2D& program = *gl_generic2DShader;
    GL_State(stage->glStateBits);
    // The macro selects the program variant, so it must be set before BindProgram picks one.
    program.GLCompileMacro_USE_DEPTH_FADE::SetMacro(stage->depthFadeGiven);
    program.BindProgram(stage->deformProgramIndex);

    program.SetUniform_AlphaTest(stage->glStateBits);
    Renderer::detail::SetColorModulation(program, stage->rgbGen, stage->alphaGen);
    // Pictures have no model transform of their own.
    matrix_t identity;
    MatrixIdentity(identity);
    program.u_ModelMatrix::SetValue(false, identity);
    // Reading the top level lets a 2-D transform pushed earlier move the pictures.
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    // Without a current entity the view's time is used as it is; with a shaderTime of 10, a view
    // time of 12.5 gives 2.5.
    const float shaderTime = backEnd.currentEntity ? backEnd.currentEntity->e.shaderTime : 0.0f;
    program.u_Time::SetValue(backEnd.refdef.timeSeconds - shaderTime);

    const uint64_t colorMap = BindAnimatedImage(0, &stage->bundles[TB_COLORMAP]);
    if (GLimp_Config2().hasBindlessTexture)
        program.u_ColorMap::SetValueBindless(colorMap);
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);

    if (stage->depthFadeGiven) {
        program.u_DepthScale::SetValue(stage->depthFadeValue);
        const uint64_t depthMap = GL_BindToTMU(1, builtinImages.currentDepthImage);
        if (GLimp_Config2().hasBindlessTexture)
            program.u_DepthMap::SetValueBindless(depthMap);
    }

    program.SetRequiredVertexPointers();
    // Pictures are drawn whatever their depth.
    Tess_DrawIndexed(GLimp_Config2().hasDepthClamp ? DepthClamp::On : DepthClamp::Off);
    GL_CHECK_ERRORS();
}
