/*
 * Adds the bone factors for a batch skinned on the GPU and turns the batch's first vertex into a
 * byte offset in its VBO.
 */
#include "engine/renderer/program/BatchVertexPointers.h"

#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/program/GLUniform.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/gl/VertexAttributes.h"
#include "engine/sys/GLimp.h"

void GL_VertexAttribPointers(uint32_t attribBits)
{
    constexpr uint32_t kBoneFactors = 1u << ATTR_INDEX_BONE_FACTORS;
    if (GLimp_Config2().hasVertexSkinning && tess.vboVertexSkinning)
        attribBits |= kBoneFactors;
    // A vertexBase of 3 starts the arrays 3 * sizeof(shaderVertex_t) bytes in.
    const VertexBatch batch {tess.vbo, static_cast<uintptr_t>(tess.vertexBase) * sizeof(shaderVertex_t)};
    GL_VertexAttribPointers(attribBits, batch, GLSL_LogFileOn());
}
