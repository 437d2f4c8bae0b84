/*
 * Turns requests for GL state into few driver calls by comparing each one with glState, the record
 * of what was last set. GL_State splits a packed word into fields and passes the depth function,
 * colour mask, depth writes and polygon mode to the single-value setters, while it switches
 * blending and the depth test itself. Those calls go through the table that StateCalls returns;
 * programs and vertex arrays call GL directly. The matrix stack and the vertex array setup keep
 * their records in glState too. A GL call that changes one of these values without updating
 * glState makes later comparisons wrong.
 */
#include "engine/renderer/gl/GLState.h"

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <utility>
#include <type_traits>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/detail/GLStateCalls.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/sys/GLDebug.h"

glstate_t glState;

namespace {

// The cache's one rule: GL hears of a value only when it differs from the cached one, which
// it then replaces.
template <typename T, typename CallGL>
void SetCached(T& cached, const std::type_identity_t<T>& value, CallGL&& callGL)
{
    // The value parameter takes no part in type deduction, so callers can pass a braced list such
    // as { x, y, width, height } or a plain 0 and have it converted to the cached type.
    if (cached == value)
        return;
    // Stored before the call, because the lambda in GL_SetCull reads the new value back from
    // glState.
    cached = value;
    callGL();
}

} // namespace

// These are all GL 1.1 functions, which the platform's GL library exports itself, so the table can
// be filled before GLEW has loaded any entry points.
Renderer::detail::GLStateCalls::GLStateCalls()
    : enable(glEnable)
    , disable(glDisable)
    , blendFunc(glBlendFunc)
    , depthFunc(glDepthFunc)
    , depthMask(glDepthMask)
    , colorMask(glColorMask)
    , polygonMode(glPolygonMode)
    , polygonOffset(glPolygonOffset)
    , cullFace(glCullFace)
    , frontFace(glFrontFace)
    , viewport(glViewport)
    , scissor(glScissor)
    , clearColor(glClearColor)
    , clearDepth(glClearDepth)
    , clearStencil(glClearStencil)
    , drawBuffer(glDrawBuffer)
    , clear(glClear)
    , depthRange(glDepthRange)
    , finish(glFinish)
{
}

Renderer::detail::GLStateCalls& Renderer::detail::StateCalls()
{
    // Filled on the first call and shared from then on. The reference is not const, so an entry
    // can be replaced and later setters will use the replacement.
    static GLStateCalls calls;
    return calls;
}

namespace {

using Renderer::detail::StateCalls;

// The factor of a blend field that holds exactly one of its bits; none for any other value
// (GL_ZERO is a factor, 0).
std::optional<GLenum> BlendFactor(uint32_t field, std::initializer_list<std::pair<uint32_t, GLenum>> factors)
{
    // Compares the whole field instead of testing bits, so two factors at once match nothing: 0x3
    // is neither GLS_SRCBLEND_ZERO (0x1) nor GLS_SRCBLEND_ONE (0x2).
    for (const auto& [bit, factor] : factors) {
        if (field == bit)
            return factor;
    }
    return std::nullopt;
}

std::optional<GLenum> SourceFactor(uint32_t stateBits)
{
    return BlendFactor(stateBits & GLS_SRCBLEND_BITS,
        {{GLS_SRCBLEND_ZERO, GL_ZERO}, {GLS_SRCBLEND_ONE, GL_ONE}, {GLS_SRCBLEND_DST_COLOR, GL_DST_COLOR},
            {GLS_SRCBLEND_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_DST_COLOR}, {GLS_SRCBLEND_SRC_ALPHA, GL_SRC_ALPHA},
            {GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {GLS_SRCBLEND_DST_ALPHA, GL_DST_ALPHA},
            {GLS_SRCBLEND_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
            {GLS_SRCBLEND_ALPHA_SATURATE, GL_SRC_ALPHA_SATURATE}});
}

std::optional<GLenum> DestinationFactor(uint32_t stateBits)
{
    return BlendFactor(stateBits & GLS_DSTBLEND_BITS,
        {{GLS_DSTBLEND_ZERO, GL_ZERO}, {GLS_DSTBLEND_ONE, GL_ONE}, {GLS_DSTBLEND_SRC_COLOR, GL_SRC_COLOR},
            {GLS_DSTBLEND_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR}, {GLS_DSTBLEND_SRC_ALPHA, GL_SRC_ALPHA},
            {GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {GLS_DSTBLEND_DST_ALPHA, GL_DST_ALPHA},
            {GLS_DSTBLEND_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA}});
}

GLenum DepthFunction(uint32_t stateBits)
{
    switch (stateBits & GLS_DEPTHFUNC_BITS) {
    case GLS_DEPTHFUNC_LESS:
        return GL_LESS;
    case GLS_DEPTHFUNC_EQUAL:
        return GL_EQUAL;
    case GLS_DEPTHFUNC_ALWAYS:
        return GL_ALWAYS;
    default:
        return GL_LEQUAL;
    }
}

} // namespace

void GL_State(uint32_t stateBits)
{
    // Holds the bits that differ and are not forced. With 0xa0000 cached, 0x80000 forced and
    // 0x40000 asked for, the XOR gives 0xe0000 and the mask leaves 0x60000: depth writes and line
    // mode change, the depth test does not.
    const uint32_t diff = (glState.glStateBits ^ stateBits) & ~glState.glStateBitsMask;
    if (!diff)
        return;

    // Two field values can mean the same function, so this goes through the setter's own
    // comparison, which may still find nothing to do.
    if (diff & GLS_DEPTHFUNC_BITS)
        GL_DepthFunc(DepthFunction(stateBits));

    if (diff & GLS_BLEND_BITS) {
        // With both fields empty blending is off. The cached factors stay, so turning the same
        // pair on again needs no glBlendFunc.
        if (!(stateBits & GLS_BLEND_BITS)) {
            StateCalls().disable(GL_BLEND);
        } else {
            // Both factors are looked up before any blend call, so a drop leaves GL's blending and
            // the cached pair as they were.
            const std::optional<GLenum> sourceFactor = SourceFactor(stateBits);
            if (!sourceFactor)
                Sys::Drop("GL_State: invalid src blend state bits");
            const std::optional<GLenum> destinationFactor = DestinationFactor(stateBits);
            if (!destinationFactor)
                Sys::Drop("GL_State: invalid dst blend state bits");
            const GLenum source = *sourceFactor;
            const GLenum destination = *destinationFactor;
            // Runs for a new pair even if blending is already on, since the word alone does not
            // tell the two cases apart here.
            StateCalls().enable(GL_BLEND);
            if (source != glState.blendSrc || destination != glState.blendDst) {
                glState.blendSrc = source;
                glState.blendDst = destination;
                StateCalls().blendFunc(source, destination);
            }
        }
    }

    // glColorMask takes all four channels at once, so one changed bit passes all of them. A set
    // bit means writes are off, hence the negation.
    if (diff & GLS_COLORMASK_BITS)
        GL_SetColorMask(!(stateBits & GLS_REDMASK_FALSE), !(stateBits & GLS_GREENMASK_FALSE),
            !(stateBits & GLS_BLUEMASK_FALSE), !(stateBits & GLS_ALPHAMASK_FALSE));

    if (diff & GLS_DEPTHMASK_TRUE)
        GL_DepthMask(stateBits & GLS_DEPTHMASK_TRUE);

    if (diff & GLS_POLYMODE_LINE)
        GL_SetPolygonMode(stateBits & GLS_POLYMODE_LINE ? GL_LINE : GL_FILL);

    if (diff & GLS_DEPTHTEST_DISABLE) {
        if (stateBits & GLS_DEPTHTEST_DISABLE)
            StateCalls().disable(GL_DEPTH_TEST);
        else
            StateCalls().enable(GL_DEPTH_TEST);
    }

    // Flips just the applied bits, so a forced bit keeps its cached value: 0xa0000 ^ 0x60000 is
    // 0xc0000. It comes last so that a drop above leaves the old word in place.
    glState.glStateBits ^= diff;
}

void GL_SetCull(int cullType)
{
    // A mirrored view reverses the winding of triangles, so an odd level swaps the front face.
    // This must come before the early return, as the mirror level can change while the cull type
    // stays the same.
    SetCached(glState.frontFace, backEnd.viewParms.mirrorCount % 2 ? GL_CW : GL_CCW,
        [] { StateCalls().frontFace(glState.frontFace); });

    const int previous = glState.faceCulling;
    if (cullType == previous)
        return;
    glState.faceCulling = cullType;
    if (cullType == CT_TWO_SIDED) {
        StateCalls().disable(GL_CULL_FACE);
        return;
    }
    // A context's first cull comes from no known state, so it enables culling too.
    if (previous == CT_TWO_SIDED || previous < 0)
        StateCalls().enable(GL_CULL_FACE);
    // glCullFace names the faces to throw away, and GL keeps that choice while culling is
    // disabled.
    StateCalls().cullFace(cullType == CT_BACK_SIDED ? GL_BACK : GL_FRONT);
}

void GL_SetPolygonMode(GLenum mode)
{
    SetCached(glState.polygonMode, mode, [mode] { StateCalls().polygonMode(GL_FRONT_AND_BACK, mode); });
}

void GL_SetPolygonOffset(float factor, float units)
{
    SetCached(glState.polygonOffset, { factor, units }, [=] { StateCalls().polygonOffset(factor, units); });
}

void GL_SetViewport(int x, int y, int width, int height)
{
    SetCached(glState.viewport, { x, y, width, height }, [=] { StateCalls().viewport(x, y, width, height); });
}

void GL_SetScissor(int x, int y, int width, int height)
{
    SetCached(glState.scissor, { x, y, width, height }, [=] { StateCalls().scissor(x, y, width, height); });
}

void GL_SetClearColor(float red, float green, float blue)
{
    // Alpha is fixed at 1, so the three colour channels are enough to compare.
    SetCached(glState.clearColor, { red, green, blue },
        [=] { StateCalls().clearColor(red, green, blue, 1.0f); });
}

void GL_SetColorMask(bool red, bool green, bool blue, bool alpha)
{
    SetCached(glState.colorMask, { red, green, blue, alpha },
        [=] { StateCalls().colorMask(red, green, blue, alpha); });
}

void GL_BindNullProgram()
{
    // The cached program starts at 0, which is also what a new GL context has, so no first call is
    // needed here.
    SetCached(glState.currentProgram, 0, [] { glUseProgram(0); });
}

void GL_SwitchProgram(GLuint program)
{
    SetCached(glState.currentProgram, program, [program] { glUseProgram(program); });
}

void GL_DepthFunc(GLenum function)
{
    SetCached(glState.depthFunc, function, [function] { StateCalls().depthFunc(function); });
}

void GL_DepthMask(bool on)
{
    // Cached as an int so that the initial -1 differs from both on and off.
    SetCached(glState.depthMask, static_cast<int>(on),
        [on] { StateCalls().depthMask(on ? GL_TRUE : GL_FALSE); });
}

void GL_DepthClamp(bool on)
{
    SetCached(glState.depthClamp, static_cast<int>(on),
        [on] { (on ? StateCalls().enable : StateCalls().disable)(GL_DEPTH_CLAMP); });
}

void GL_ClearDepth(double depth)
{
    SetCached(glState.clearDepth, depth, [depth] { StateCalls().clearDepth(depth); });
}

void GL_ClearStencil(GLint stencil)
{
    SetCached(glState.clearStencil, stencil, [stencil] { StateCalls().clearStencil(stencil); });
}

void GL_DrawBuffer(GLenum buffer)
{
    SetCached(glState.drawBuffer, buffer, [buffer] { StateCalls().drawBuffer(buffer); });
}

void GL_PushMatrix()
{
    // The index is raised first, so levels 0 to 4 are usable: from 0, four pushes reach 4 and a
    // fifth would make 5. The index is put back before the drop, so it stays valid for whoever
    // catches it.
    if (++glState.stackIndex < kMatrixStackDepth)
        return;
    glState.stackIndex = kMatrixStackDepth - 1;
    Sys::Drop("GL_PushMatrix: stack overflow = %i", glState.stackIndex);
}

void GL_PopMatrix()
{
    if (--glState.stackIndex >= 0)
        return;
    glState.stackIndex = 0;
    Sys::Drop("GL_PushMatrix: stack underflow");
}

namespace {

// Stores m at the top of one of the stacks; the top's model-view-projection follows.
void SetTopMatrix(matrix_t (&stack)[kMatrixStackDepth], const matrix_t m)
{
    const int top = glState.stackIndex;
    // Skipping is sound because the product always matches its two factors: all three matrices
    // start as zeros, and a change to either factor recomputes it below.
    if (MatrixCompare(stack[top], m))
        return;
    MatrixCopy(m, stack[top]);
    MatrixMultiply(
        glState.projectionMatrix[top], glState.modelViewMatrix[top], glState.modelViewProjectionMatrix[top]);
}

} // namespace

void GL_SetModelViewMatrix(const matrix_t m)
{
    SetTopMatrix(glState.modelViewMatrix, m);
}

void GL_SetProjectionMatrix(const matrix_t m)
{
    SetTopMatrix(glState.projectionMatrix, m);
}

void GL_VertexAttribPointers(uint32_t attribBits, const VertexBatch& batch, bool logLines)
{
    const VBO_t* vbo = glState.currentVBO;
    if (!vbo)
        Sys::Error("GL_VertexAttribPointers: no VBO bound");
    if (logLines)
        GLimp_LogCommentf("--- GL_VertexAttribPointers( %s ) ---\n", vbo->name);

    // The batch buffer holds many batches and this one starts at firstByte; its pointers are
    // set again for every batch.
    const bool batchBuffer = vbo == batch.vbo;
    // Elsewhere offsets count from the start of the buffer. A batch without a buffer never matches
    // here, as vbo is not null by now.
    const uintptr_t base = batchBuffer ? batch.firstByte : 0;
    // Interpolation 0 counts as animated too: the frame numbers may have changed since the last
    // call, and pointers already set would then show the old frame.
    const bool animated = glState.vertexAttribsInterpolation >= 0.0f;
    for (int i = 0; i < ATTR_INDEX_MAX; ++i) {
        const uint32_t bit = 1u << i;
        if (!(attribBits & bit))
            continue;
        // vertexAttribPointersSet tells only that a pointer was set for this buffer, not for which
        // frame or batch, so it is trusted in neither of those cases.
        if ((glState.vertexAttribPointersSet & bit) && !animated && !batchBuffer)
            continue;
        const bool secondFrame = i == ATTR_INDEX_POSITION2 || i == ATTR_INDEX_QTANGENT2;
        // At interpolation 0 both positions come from the old frame, so the new frame is not read.
        // Without animation the old frame number is used for every attribute.
        const int frame = secondFrame && glState.vertexAttribsInterpolation > 0.0f ? glState.vertexAttribsNewFrame
                                                                                  : glState.vertexAttribsOldFrame;
        if (logLines)
            GLimp_LogCommentf("glVertexAttribPointer( %s )\n", kVertexAttributeNames[i]);
        // The shader reads whatever the buffer holds there; a wrong layout shows on screen.
        if (!(vbo->attribBits & bit))
            Log::DefaultLogger().Warn(
                "GL_VertexAttribPointers: %s does not have %s", vbo->name, kVertexAttributeNames[i]);
        const vboAttributeLayout_t& layout = vbo->attribs[i];
        // For example, an attribute at byte 8 with 1000 bytes between frames is at 2008 for frame
        // 2.
        const uintptr_t offset = layout.ofs + base + static_cast<uintptr_t>(frame) * layout.frameOffset;
        // GL ties the pointer to the buffer bound to GL_ARRAY_BUFFER at this moment, so currentVBO
        // must really be the bound one.
        glVertexAttribPointer(static_cast<GLuint>(i), static_cast<GLint>(layout.numComponents), layout.componentType,
            layout.normalize ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(layout.stride),
            reinterpret_cast<const void*>(offset));
        glState.vertexAttribPointersSet |= bit;
    }

    // Enabling is compared separately from pointers, so an array can be turned off and on again
    // without setting its pointer twice. The mask drops bits beyond the last attribute, which
    // would otherwise count as changes.
    const uint32_t changed = (attribBits ^ glState.vertexAttribsState) & ((1u << ATTR_INDEX_MAX) - 1);
    for (int i = 0; i < ATTR_INDEX_MAX; ++i) {
        const uint32_t bit = 1u << i;
        if (!(changed & bit))
            continue;
        if (attribBits & bit) {
            glEnableVertexAttribArray(static_cast<GLuint>(i));
            if (logLines)
                GLimp_LogCommentf("glEnableVertexAttribArray( %s )\n", kVertexAttributeNames[i]);
        } else {
            glDisableVertexAttribArray(static_cast<GLuint>(i));
            if (logLines)
                GLimp_LogCommentf("glDisableVertexAttribArray( %s )\n", kVertexAttributeNames[i]);
        }
    }
    // Stored without the mask; stray high bits do no harm, as the comparison above cuts them off.
    glState.vertexAttribsState = attribBits;
}
