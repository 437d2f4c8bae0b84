/*
 * Gathers debug points, lines, triangles and quads in the tessellator's shared arrays and draws
 * each batch with one indexed call. Begin flushes what the tessellator still holds, sets up the
 * program and records the mode and size. AddVertex appends, and at capacity runs End and Begin
 * again with the recorded values. End uploads, draws and resets the tessellator. Vertices have to
 * come between a Begin and its End, because the arrays and the GL state are shared with the rest
 * of the renderer.
 */
#include "engine/renderer/backend/DebugPrimitives.h"

#include <GL/glew.h>

#include <iterator>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/PlainGenericProgram.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/BatchVertexPointers.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

// Position, texture coordinates and colour.
constexpr uint32_t kDebugAttributes = 0xb;

struct Primitive {
    GLenum type;
    // Counted in vertices, not primitives: 9996 holds 2499 quads, which become 14994 indexes.
    int capacity;
    // Quads go to GL as two triangles each: the core profile has no GL_QUADS.
    bool quads;
};

// Every capacity is a multiple of the primitive's vertices, so a flush splits none.
constexpr Primitive kPrimitives[] = {
    {GL_POINTS, 9999, false},
    {GL_LINES, 9998, false},
    {GL_TRIANGLES, 9999, false},
    {GL_TRIANGLES, 9996, true},
};

// What a flush in the middle of a batch needs to start over. After an unknown mode, mode holds
// that number while primitive is still the earlier one; the restart passes the same number and so
// leaves primitive alone again.
struct DebugPrimitiveState {
    uint8_t mode = 0;
    float size = 1.0f;
    // Points until a known mode is asked: a game module's first Begin may name any mode.
    Primitive primitive = kPrimitives[0];
};

DebugPrimitiveState state;

} // namespace

int RB_DebugPrimitivesCapacity()
{
    return state.primitive.capacity;
}

void RB_DebugPrimitivesBegin(uint8_t mode, float size)
{
    // Vertices gathered earlier belong to another shader and state, so they go out before the
    // arrays are taken over.
    if (tess.numVertexes)
        Tess_End();
    Tess_MapVBOs(false);
    state.mode = mode;
    state.size = size;
    if (mode == 0)
        glPointSize(size);
    else if (mode == 1)
        glLineWidth(size);
    if (mode < std::size(kPrimitives))
        state.primitive = kPrimitives[mode];

    GLShader_generic& program = Renderer::detail::BindPlainGenericProgram();
    GL_State(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    GL_SetCull(CT_FRONT_SIDED);

    program.u_AlphaThreshold::SetValue(1.5f);
    program.SetUniform_ColorModulate(CGEN_VERTEX, AGEN_VERTEX);
    const float noColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    program.u_Color::SetValue(noColor);
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    const uint64_t colorMap = GL_BindToTMU(0, builtinImages.whiteImage);
    if (GLimp_Config2().hasBindlessTexture)
        program.u_ColorMap::SetValueBindless(colorMap);
    matrix_t identity;
    MatrixIdentity(identity);
    program.u_TextureMatrix::SetValue(false, identity);
    program.u_ModelMatrix::SetValue(false, identity);
    // The vertices are in world space: the model-view is the view's, as the view left it.
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    GL_CHECK_ERRORS();
}

void RB_DebugPrimitivesAddVertex(const float xyz[3], const uint8_t color[4], const float* st)
{
    // Tested before the write, so a full batch waits for one more vertex: the 10000th point draws
    // the first 9999 and becomes vertex 0 of the next batch.
    if (tess.numVertexes == state.primitive.capacity) {
        RB_DebugPrimitivesEnd();
        RB_DebugPrimitivesBegin(state.mode, state.size);
    }
    shaderVertex_t& vertex = tess.verts[tess.numVertexes];
    for (int i = 0; i < 3; ++i)
        vertex.xyz[i] = xyz[i];
    for (int i = 0; i < 4; ++i)
        vertex.color[i] = color[i];
    if (st) {
        vertex.texCoords[0] = st[0];
        vertex.texCoords[1] = st[1];
    }
    const uint32_t number = static_cast<uint32_t>(tess.numVertexes++);
    if (!state.primitive.quads) {
        tess.indexes[tess.numIndexes++] = number;
        return;
    }
    // A quad's indexes once its fourth corner is in: (0, 1, 2) and (0, 2, 3).
    if (number % 4 != 3)
        return;
    // Vertex 7 closes the second quad: first is 4 and the indexes are 4, 5, 6 and 4, 6, 7.
    const uint32_t first = number - 3;
    for (uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u})
        tess.indexes[tess.numIndexes++] = first + corner;
}

void RB_DebugPrimitivesEnd()
{
    // A batch without indexes, empty or holding fewer than four corners of a quad, skips the draw
    // but is still reset below, so its vertices do not run into the next batch.
    if (tess.numIndexes) {
        Tess_UpdateVBOs();
        GL_VertexAttribPointers(kDebugAttributes);
        if (glState.currentVBO && glState.currentIBO) {
            // In the tessellator's own index buffer this batch starts at indexBase, so an
            // indexBase of 300 gives byte 1200; another buffer is read from its start.
            const uintptr_t offset
                = glState.currentIBO == tess.ibo ? static_cast<uintptr_t>(tess.indexBase) * sizeof(uint32_t) : 0;
            GL_DepthClamp(false);
            glDrawElements(
                state.primitive.type, tess.numIndexes, GL_UNSIGNED_INT, reinterpret_cast<const void*>(offset));
            GL_CHECK_ERRORS();
            ++backEnd.pc.draws;
            backEnd.pc.vertexes += tess.numVertexes;
            backEnd.pc.indexes += tess.numIndexes;
        }
    }
    Tess_Reset();
    glLineWidth(1.0f);
    glPointSize(1.0f);
}
