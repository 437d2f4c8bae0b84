#include "engine/renderer/gl/GLState.h"

#include <cstdio>
#include <type_traits>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/sys/GLDebug.h"

glstate_t glState;

namespace {

// The cache's one rule: GL hears of a value only when it differs from the cached one, which
// it then replaces.
template <typename T, typename CallGL>
void SetCached(T& cached, const std::type_identity_t<T>& value, CallGL&& callGL)
{
    if (cached == value)
        return;
    cached = value;
    callGL();
}

} // namespace

void GL_SetCull(int cullType)
{
    SetCached(glState.faceCulling, cullType, [cullType] {
        if (cullType == CT_TWO_SIDED) {
            glDisable(GL_CULL_FACE);
            return;
        }
        glEnable(GL_CULL_FACE);
        glCullFace(cullType == CT_BACK_SIDED ? GL_BACK : GL_FRONT);
    });
}

void GL_SetPolygonMode(GLenum mode)
{
    SetCached(glState.polygonMode, mode, [mode] { glPolygonMode(GL_FRONT_AND_BACK, mode); });
}

void GL_SetClearColor(float red, float green, float blue)
{
    SetCached(glState.clearColor, { red, green, blue }, [=] { glClearColor(red, green, blue, 1.0f); });
}

void GL_SetColorMask(bool red, bool green, bool blue, bool alpha)
{
    SetCached(glState.colorMask, { red, green, blue, alpha }, [=] { glColorMask(red, green, blue, alpha); });
}

void GL_BindNullProgram()
{
    SetCached(glState.currentProgram, 0, [] { glUseProgram(0); });
}

void GL_SwitchProgram(GLuint program)
{
    SetCached(glState.currentProgram, program, [program] { glUseProgram(program); });
}

void GL_DepthFunc(GLenum function)
{
    SetCached(glState.depthFunc, function, [function] { glDepthFunc(function); });
}

void GL_DepthMask(bool on)
{
    SetCached(glState.depthMask, static_cast<int>(on), [on] { glDepthMask(on ? GL_TRUE : GL_FALSE); });
}

void GL_ClearDepth(double depth)
{
    SetCached(glState.clearDepth, depth, [depth] { glClearDepth(depth); });
}

void GL_ClearStencil(GLint stencil)
{
    SetCached(glState.clearStencil, stencil, [stencil] { glClearStencil(stencil); });
}

void GL_DrawBuffer(GLenum buffer)
{
    SetCached(glState.drawBuffer, buffer, [buffer] { glDrawBuffer(buffer); });
}

namespace {

// Formats one debug comment and hands it to the GL stream; only called with r_logFile on.
template <typename... Args> void LogAttributeComment(const char* format, Args... args)
{
    char comment[1024];
    std::snprintf(comment, sizeof(comment), format, args...);
    GLimp_LogComment(comment);
}

} // namespace

void GL_VertexAttribPointers(uint32_t attribBits, const VertexBatch& batch, bool logLines)
{
    const VBO_t* vbo = glState.currentVBO;
    if (!vbo)
        Sys::Error("GL_VertexAttribPointers: no VBO bound");
    if (logLines)
        LogAttributeComment("--- GL_VertexAttribPointers( %s ) ---\n", vbo->name);

    // The batch buffer holds many batches and this one starts at firstByte; its pointers are
    // set again for every batch.
    const bool batchBuffer = vbo == batch.vbo;
    const uintptr_t base = batchBuffer ? batch.firstByte : 0;
    const bool animated = glState.vertexAttribsInterpolation >= 0.0f;
    for (int i = 0; i < ATTR_INDEX_MAX; ++i) {
        const uint32_t bit = 1u << i;
        if (!(attribBits & bit))
            continue;
        if ((glState.vertexAttribPointersSet & bit) && !animated && !batchBuffer)
            continue;
        const bool secondFrame = i == ATTR_INDEX_POSITION2 || i == ATTR_INDEX_QTANGENT2;
        const int frame = secondFrame && glState.vertexAttribsInterpolation > 0.0f ? glState.vertexAttribsNewFrame
                                                                                  : glState.vertexAttribsOldFrame;
        if (logLines)
            LogAttributeComment("glVertexAttribPointer( %s )\n", kVertexAttributeNames[i]);
        // The shader reads whatever the buffer holds there; a wrong layout shows on screen.
        if (!(vbo->attribBits & bit))
            Log::DefaultLogger().Warn(
                "GL_VertexAttribPointers: %s does not have %s", vbo->name, kVertexAttributeNames[i]);
        const vboAttributeLayout_t& layout = vbo->attribs[i];
        const uintptr_t offset = layout.ofs + base + static_cast<uintptr_t>(frame) * layout.frameOffset;
        glVertexAttribPointer(static_cast<GLuint>(i), static_cast<GLint>(layout.numComponents), layout.componentType,
            layout.normalize ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(layout.stride),
            reinterpret_cast<const void*>(offset));
        glState.vertexAttribPointersSet |= bit;
    }

    const uint32_t changed = (attribBits ^ glState.vertexAttribsState) & ((1u << ATTR_INDEX_MAX) - 1);
    for (int i = 0; i < ATTR_INDEX_MAX; ++i) {
        const uint32_t bit = 1u << i;
        if (!(changed & bit))
            continue;
        if (attribBits & bit) {
            glEnableVertexAttribArray(static_cast<GLuint>(i));
            if (logLines)
                LogAttributeComment("glEnableVertexAttribArray( %s )\n", kVertexAttributeNames[i]);
        } else {
            glDisableVertexAttribArray(static_cast<GLuint>(i));
            if (logLines)
                LogAttributeComment("glDisableVertexAttribArray( %s )\n", kVertexAttributeNames[i]);
        }
    }
    glState.vertexAttribsState = attribBits;
}
