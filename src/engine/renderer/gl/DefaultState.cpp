/*
 * Puts the GL context and the renderer's cached copy of its state into one known starting point.
 * Some state goes through the GL_ wrappers; the rest is set by raw GL calls with the matching
 * glState field written by hand, so the two halves of each pair must change together. Errors are
 * checked after each group, which narrows a failure to a few calls. The matrix stack and the 2-D
 * flags of backEnd are reset last.
 */
#include "engine/renderer/gl/OpenGLStart.h"

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLimp.h"

void GL_SetDefaultState()
{
    GLimp_LogComment("--- GL_SetDefaultState ---\n");

    glCullFace(GL_FRONT);
    GL_SetCull(CT_TWO_SIDED);
    GL_CHECK_ERRORS();

    // While the array of attribute 3 is disabled, every vertex reads this constant in its place.
    glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
    GL_CHECK_ERRORS();

    int units = GLimp_Config2().maxTextureUnits;
    // Sizes the cache to one entry per texture unit and records texture 0 on each.
    glState.currenttextures.assign(static_cast<size_t>(units), 0);
    if (GLimp_Config().driverType == GLDriverType::OpenGL3) {
        for (int unit = 0; unit < units; ++unit) {
            GL_SelectTexture(unit);
            GL_TextureMode(Cvar_VariableString("r_textureMode"));
        }
        GL_CHECK_ERRORS();
    }

    GL_DepthFunc(GL_LEQUAL);
    // Written straight into the cache; GL_DepthMask(true) and glDisable(GL_DEPTH_TEST) below bring
    // GL to the same state.
    glState.glStateBits = GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE;
    glState.vertexAttribsState = 0;
    glState.vertexAttribPointersSet = 0;

    GL_BindNullProgram();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glState.currentVBO = nullptr;
    glState.currentIBO = nullptr;
    GL_CHECK_ERRORS();

    // Attribute 0 stays enabled behind the cache's mask: every program reads positions.
    glEnableVertexAttribArray(0);
    const GLFramebufferFunctions& framebuffers = GLimp_FramebufferFunctions();
    framebuffers.bindFramebuffer(GL_FRAMEBUFFER, 0);
    framebuffers.bindRenderbuffer(GL_RENDERBUFFER, 0);
    glState.currentFBO = nullptr;

    GL_SetPolygonMode(GL_FILL);
    GL_DepthMask(true);
    GL_DepthClamp(false);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    GL_SetColorMask(true, true, true, true);
    GL_SetClearColor(0.0f, 0.0f, 0.0f);
    GL_ClearDepth(1.0);
    GL_ClearStencil(0);
    GL_DrawBuffer(GL_BACK);

    // The clear obeys the masks, clear values and draw buffer, so it follows them. Stencil only
    // gets its clear value here.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL_CHECK_ERRORS();

    for (int level = 0; level < kMatrixStackDepth; ++level) {
        MatrixIdentity(glState.modelViewMatrix[level]);
        MatrixIdentity(glState.projectionMatrix[level]);
        MatrixIdentity(glState.modelViewProjectionMatrix[level]);
    }
    glState.stackIndex = 0;
    // A 2-D transform's pushed level went with the stack; the next pictures set 2-D up again.
    backEnd.transform2D = false;
    backEnd.projection2D = false;
}
