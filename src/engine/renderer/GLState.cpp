/*
 * Filters redundant OpenGL state changes through the shared glState record. Each setter returns
 * early when the requested value equals the recorded one, and otherwise updates both the record
 * and the context. Code that calls OpenGL directly for the same state leaves the record stale, and
 * a later setter may then skip a call that is needed.
 */
#include "engine/renderer/GLState.h"

#include "engine/renderer/GLShader.h"

glstate_t glState;

void GL_SetCull(int cullType)
{
    if (glState.faceCulling == cullType)
        return;
    glState.faceCulling = cullType;
    if (cullType == CT_TWO_SIDED) {
        glDisable(GL_CULL_FACE);
        return;
    }
    // Enabled on every change to a one-sided mode, since the previous mode may have been two-sided
    // and switched culling off.
    glEnable(GL_CULL_FACE);
    glCullFace(cullType == CT_BACK_SIDED ? GL_BACK : GL_FRONT);
}

void GL_SetPolygonMode(GLenum mode)
{
    if (glState.polygonMode == mode)
        return;
    glState.polygonMode = mode;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
}

void GL_SetClearColor(float red, float green, float blue)
{
    float (&color)[3] = glState.clearColor;
    if (color[0] == red && color[1] == green && color[2] == blue)
        return;
    color[0] = red;
    color[1] = green;
    color[2] = blue;
    // Alpha is fixed at 1 and is therefore not part of the comparison.
    glClearColor(red, green, blue, 1.0f);
}

void GL_SetColorMask(bool red, bool green, bool blue, bool alpha)
{
    // Kept as ints, so a recorded value other than 0 or 1 matches no request and forces the next
    // call through.
    int (&mask)[4] = glState.colorMask;
    if (mask[0] == red && mask[1] == green && mask[2] == blue && mask[3] == alpha)
        return;
    mask[0] = red;
    mask[1] = green;
    mask[2] = blue;
    mask[3] = alpha;
    glColorMask(red, green, blue, alpha);
}

void GL_BindNullProgram()
{
    if (glState.currentProgram == 0)
        return;
    glUseProgram(0);
    glState.currentProgram = 0;
}

void GL_SwitchProgram(const shaderProgram_t* record)
{
    // The record must not be null. Program names are compared, not record addresses, so two
    // records with the same program cause no switch.
    if (glState.currentProgram == record->program)
        return;
    glUseProgram(record->program);
    glState.currentProgram = record->program;
}

void GL_DepthFunc(GLenum function)
{
    if (glState.depthFunc == function)
        return;
    glState.depthFunc = function;
    glDepthFunc(function);
}

void GL_DepthMask(bool on)
{
    if (glState.depthMask == static_cast<int>(on))
        return;
    glState.depthMask = on;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void GL_ClearDepth(double depth)
{
    if (glState.clearDepth == depth)
        return;
    glState.clearDepth = depth;
    glClearDepth(depth);
}

void GL_ClearStencil(GLint stencil)
{
    if (glState.clearStencil == stencil)
        return;
    glState.clearStencil = stencil;
    glClearStencil(stencil);
}

void GL_DrawBuffer(GLenum buffer)
{
    // OpenGL keeps the draw buffer per framebuffer, while this record holds a single value for the
    // window's.
    if (glState.drawBuffer == buffer)
        return;
    glState.drawBuffer = buffer;
    glDrawBuffer(buffer);
}
