/*
 * Gathers triangles in the global tess and draws them one batch at a time. Tess_Begin stores the
 * parameters and settles the shader and stage iterator; callers then fill the batch or queue index
 * ranges, and Tess_End runs the iterator and empties it. Changing buffers or running out of room
 * ends the batch and begins it again with the same parameters, so callers can keep appending.
 * Tess_DrawIndexed turns the counts in tess and the buffers bound in glState into a GL call, or
 * into material system commands while the world command buffer is generated, and adds to the
 * counters in backEnd.pc.
 */
#include "engine/renderer/backend/Tessellator.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/detail/BatchPalette.h"
#include "engine/renderer/backend/detail/StageFrame.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/records/DrawCommandTextures.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

// Two separately defined constants have to agree; changing one alone stops the build here.
static_assert(kTessTextureMatrices == kMaxTextureBundles);

namespace {

// What Tess_Begin was given, to open the same batch again after a flush.
struct BatchParameters {
    stageIterator_t stageIterator;
    shader_t* surfaceShader;
    shader_t* lightShader;
    bool skipTangents;
    int lightmapNum;
    int fogNum;
    bool bspSurface;
};

// Reads what Tess_Begin settled on, not what it was passed: a remapped shader comes back as its
// target, a sky batch with the sky iterator.
BatchParameters CurrentParameters()
{
    return {tess.stageIteratorFunc, tess.surfaceShader, tess.lightShader, tess.skipTangents, tess.lightmapNum,
        tess.fogNum, tess.bspSurface};
}

void Begin(const BatchParameters& p)
{
    Tess_Begin(p.stageIterator, p.surfaceShader, p.lightShader, p.skipTangents, p.lightmapNum, p.fogNum,
        p.bspSurface);
}

// Decides how Tess_DrawIndexed reads its index address: as an offset into the bound buffer, or as
// a pointer to CPU memory when either buffer is missing.
bool BuffersBound()
{
    return glState.currentVBO && glState.currentIBO;
}

// The stage iterators that draw no wire-frame over what they drew.
bool TakesNoOverlay(stageIterator_t iterator)
{
    return iterator == Tess_StageIteratorDebug || iterator == Tess_StageIteratorShadowFill
        || iterator == Tess_StageIteratorNoDraw || iterator == Tess_StageIteratorSky;
}

// The wire-frame of the batch just drawn, over it: red from the batch buffers, blue from
// others, or one colour per batch with r_showBatches.
void DrawTris(const backEndSettings_t& settings)
{
    GLimp_LogComment("--- DrawTris ---\n");
    GLShader_generic& program = *gl_genericShader;
    // The same condition guards the u_Bones upload below, so bones are sent exactly when the
    // skinned variant is chosen.
    program.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(GLimp_Config2().hasVertexSkinning && tess.vboVertexSkinning);
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(tess.vboVertexAnimation);
    program.GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetMacro(false);
    program.GLCompileMacro_USE_TCGEN_LIGHTMAP::SetMacro(false);
    program.GLCompileMacro_USE_DEPTH_FADE::SetMacro(false);
    // The first stage's deform program moves the lines along with the deformed surface. Equal
    // stage pointers mean no stages, as with a null shader, and then index 0 is used.
    program.BindProgram(tess.surfaceStages != tess.surfaceLastStage ? tess.surfaceStages->deformProgramIndex : 0);
    GL_State(GLS_DEPTHMASK_TRUE | GLS_POLYMODE_LINE);
    program.SetUniform_AlphaTest(0);

    const auto& kPalette = Renderer::detail::kBatchPalette;
    // Stays in use when no vertex buffer is bound and r_showBatches is off.
    const float* color = kPalette[7];
    if (settings.showBatches)
        color = kPalette[std::abs(backEnd.pc.batches.load(std::memory_order_relaxed) % 8)];
    else if (glState.currentVBO == tess.vbo)
        color = kPalette[1];
    else if (glState.currentVBO)
        color = kPalette[4];
    program.SetUniform_ColorModulate(CGEN_CONST, AGEN_CONST);
    program.u_Color::SetValue(color);
    // The wire-frame shows its colours as they are after the camera pass.
    program.u_InverseLightFactor::SetValue(Renderer::detail::ViewInverseLightFactor());
    matrix_t identity;
    MatrixIdentity(identity);
    program.u_ModelMatrix::SetValue(false, identity);
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    if (GLimp_Config2().hasVertexSkinning && tess.vboVertexSkinning)
        program.u_Bones::SetValue(2 * tess.numBones, reinterpret_cast<const float*>(tess.bones));
    // Shader time counts from the entity's own start: at 12.5 seconds, an entity with shaderTime
    // 10 gets 2.5.
    const float shaderTime = backEnd.currentEntity ? backEnd.currentEntity->e.shaderTime : 0.0f;
    program.u_Time::SetValue(backEnd.refdef.timeSeconds - shaderTime);
    const uint64_t colorMap = GL_BindToTMU(0, builtinImages.whiteImage);
    if (GLimp_Config2().hasBindlessTexture)
        program.u_ColorMap::SetValueBindless(colorMap);
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[0]);
    program.SetRequiredVertexPointers();

    // Over what was drawn, whatever its depth.
    glDepthRange(0.0, 0.0);
    // The batch is still filled, as Tess_Reset comes later. This second draw is added to the
    // backEnd.pc counters as well.
    Tess_DrawIndexed();
    // The depth range is GL state that outlasts the draw, so later batches would be squeezed to
    // depth 0 without this.
    glDepthRange(0.0, 1.0);
}

} // namespace

void Tess_Begin(stageIterator_t stageIterator, shader_t* surfaceShader, shader_t* lightShader, bool skipTangents,
    int lightmapNum, int fogNum, bool bspSurface)
{
    if (tess.numVertexes || tess.numIndexes || tess.multiDrawPrimitives)
        Log::DefaultLogger().Warn("Tess_Begin: unflushed data: numVertexes=%d numIndexes=%d multiDrawPrimitives=%d",
            tess.numVertexes, tess.numIndexes, tess.multiDrawPrimitives);
    // Leftovers are discarded, not drawn. They can come from a batch of vertexes without indexes,
    // which Tess_End leaves uncleared.
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.multiDrawPrimitives = 0;

    tess.stageIteratorFunc = stageIterator;
    tess.surfaceShader = surfaceShader;
    tess.lightShader = lightShader;
    tess.skipTangents = skipTangents;
    // Held in 16 bits, so the number has to lie within -32768 to 32767; -1 passes through
    // unchanged.
    tess.lightmapNum = static_cast<int16_t>(lightmapNum);
    tess.fogNum = static_cast<int16_t>(fogNum);
    tess.bspSurface = bspSurface;

    // Both null for a batch without a shader, which reads as an empty stage list.
    tess.surfaceStages = nullptr;
    tess.surfaceLastStage = nullptr;
    if (shader_t* shader = tess.surfaceShader) {
        // Followed one step only: a target's own remapTarget is not looked at here. The sky flag
        // and the stages below are then taken from the target.
        if (shader->remapTarget)
            shader = tess.surfaceShader = shader->remapTarget;
        if (shader->hasSkyParms)
            tess.stageIteratorFunc = Tess_StageIteratorSky;
        tess.surfaceStages = shader->stageList;
        tess.surfaceLastStage = shader->stageEnd;
    }

    // Expression warnings while the batch is drawn name its shader.
    Tess_ExpressionInputs().shaderName = tess.surfaceShader ? tess.surfaceShader->name : "NULL";

    // Autosprite deforms rewrite the vertexes on the CPU.
    Tess_MapVBOs(tess.surfaceShader && tess.surfaceShader->autoSpriteMode != 0);

    // Checked after the sky choice above, so a null iterator is accepted for a sky shader.
    if (!tess.stageIteratorFunc)
        Sys::Error("tess.stageIteratorFunc == NULL");

    GLimp_LogCommentf("--- Tess_Begin( surfaceShader = %s, lightShader = %s, skipTangents = %i, lightmapNum = %i, fogNum = "
               "%i) ---\n",
        tess.surfaceShader ? tess.surfaceShader->name : "NULL", tess.lightShader ? tess.lightShader->name : "NULL",
        static_cast<int>(tess.skipTangents), tess.lightmapNum, tess.fogNum);
}

void Tess_End()
{
    // Returns before Tess_Reset, so a batch of 4 vertexes and no indexes keeps its count of 4. A
    // pending sky goes on with nothing in the batch.
    if ((!tess.numIndexes || !tess.numVertexes) && !tess.multiDrawPrimitives && !materialSystem.skyPending)
        return;

    const backEndSettings_t settings = R_BackEndSettings();
    // Zero turns the limit off. With a limit of 3, a shader of sort 3 is drawn and one of sort 4
    // is not, but its batch is emptied all the same.
    const bool dropped
        = settings.debugSort && tess.surfaceShader && tess.surfaceShader->shaderSort > settings.debugSort;
    if (!dropped) {
        // Counted before drawing, since DrawTris picks its r_showBatches colour from this number.
        ++backEnd.pc.batches;
        GL_CHECK_ERRORS();
        tess.stageIteratorFunc();
        if ((settings.showTris || settings.showBatches) && !TakesNoOverlay(tess.stageIteratorFunc))
            DrawTris(settings);
    }

    Tess_Reset();
    GLimp_LogCommentf("--- Tess_End ---\n");
    GL_CHECK_ERRORS();
}

void Tess_Flush()
{
    // Copied before Tess_End, so nothing the iterator does to tess can change what is opened
    // again.
    const BatchParameters parameters = CurrentParameters();
    Tess_End();
    Begin(parameters);
}

void Tess_Reset()
{
    // The shader, iterator and other parameters are kept; only the contents go. The null verts and
    // indexes are pointed at storage again by the next Tess_Begin.
    tess.vboVertexSkinning = false;
    tess.vboVertexAnimation = false;
    tess.multiDrawPrimitives = 0;
    tess.verts = nullptr;
    tess.indexes = nullptr;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
}

void Tess_CheckOverflow(int verts, int indexes)
{
    // Ranges queued from other buffers are drawn here, before vertexes for the batch's own buffers
    // are counted. With nothing bound there is no buffer to switch.
    if (BuffersBound())
        Tess_BindBuffers(tess.vbo, tess.ibo);

    // Unsigned, as the counts of a surface never are negative; a negative one is far too big.
    const uint32_t vertexCount = static_cast<uint32_t>(verts);
    const uint32_t indexCount = static_cast<uint32_t>(indexes);
    // A sum equal to the limit counts as full: with a limit of 10000, 9000 + 999 fits and 9000 +
    // 1000 does not.
    if (static_cast<uint32_t>(tess.numVertexes) + vertexCount < kTessMaxVertexes
        && static_cast<uint32_t>(tess.numIndexes) + indexCount < kTessMaxIndexes)
        return;

    GLimp_LogCommentf("--- Tess_CheckOverflow(%i + %i vertices, %i + %i triangles ) ---\n", tess.numVertexes, verts,
        tess.numIndexes / 3, indexes / 3);

    const BatchParameters parameters = CurrentParameters();
    // Comes before the size checks, so what was already gathered is drawn even when the new
    // surface drops the game. Sys::Drop throws, and the batch is then not opened again.
    Tess_End();
    if (vertexCount >= kTessMaxVertexes)
        Sys::Drop("Tess_CheckOverflow: verts > max (%d > %d)", verts, kTessMaxVertexes);
    if (indexCount >= kTessMaxIndexes)
        Sys::Drop("Tess_CheckOverflow: indexes > max (%d > %d)", indexes, kTessMaxIndexes);
    Begin(parameters);
}

void Tess_BindBuffers(VBO_t* vbo, IBO_t* ibo)
{
    // A full range list flushes even when the buffers stay the same, which leaves
    // Tess_AddMultiDrawPrimitive a free slot.
    if (vbo == glState.currentVBO && ibo == glState.currentIBO && tess.multiDrawPrimitives < kMaxMultiDrawPrimitives)
        return;
    // Has to precede the binds: the queued ranges index the buffers that are still bound.
    Tess_Flush();
    R_BindVBO(vbo);
    R_BindIBO(ibo);
}

bool Tess_AddMultiDrawPrimitive(VBO_t* vbo, IBO_t* ibo, int numIndexes, int firstIndex)
{
    Tess_BindBuffers(vbo, ibo);

    // GL takes byte offsets, so index 100 becomes 400. multiDrawOffsets keeps the plain index for
    // recorded commands.
    const uintptr_t offset = static_cast<uintptr_t>(firstIndex) * sizeof(uint32_t);
    const uintptr_t size = static_cast<uintptr_t>(numIndexes) * sizeof(uint32_t);
    if (const int last = tess.multiDrawPrimitives - 1; last >= 0) {
        const uintptr_t lastOffset = reinterpret_cast<uintptr_t>(tess.multiDrawIndexes[last]);
        const uintptr_t lastSize = static_cast<uintptr_t>(tess.multiDrawCounts[last]) * sizeof(uint32_t);
        // The new range continues the last: 30 indexes from 100 end at byte 520, where index 130
        // starts.
        if (offset == lastOffset + lastSize) {
            tess.multiDrawCounts[last] += numIndexes;
            return true;
        }
        // The new range ends where the last one starts, so the start moves back: 9 indexes from 91
        // end at byte 400, the start of index 100.
        if (offset + size == lastOffset) {
            tess.multiDrawIndexes[last] = reinterpret_cast<const void*>(offset);
            tess.multiDrawOffsets[last] = firstIndex;
            tess.multiDrawCounts[last] += numIndexes;
            return true;
        }
    }
    const int next = tess.multiDrawPrimitives++;
    tess.multiDrawIndexes[next] = reinterpret_cast<const void*>(offset);
    tess.multiDrawCounts[next] = numIndexes;
    tess.multiDrawOffsets[next] = firstIndex;
    return true;
}

void Tess_DrawIndexed(DepthClamp clamp)
{
    // Stricter than the check in Tess_End: a pending sky with an empty batch issues no draw here.
    if ((!tess.numIndexes || !tess.numVertexes) && !tess.multiDrawPrimitives)
        return;
    // Set for every draw, so none inherits the clamping of the one before.
    GL_DepthClamp(clamp == DepthClamp::On);

    const bool recording = drawCommandTextures.generatingWorldCommandBuffer;
    // Takes the material and buffer offset from tess as they stand at the call, so these must be
    // set before drawing.
    auto record = [](int count, int firstIndex) {
        materialSystem.AddDrawCommand(tess.materialID, tess.materialPackID, tess.currentSSBOOffset,
            static_cast<uint32_t>(count), static_cast<uint32_t>(firstIndex));
    };

    if (!BuffersBound()) {
        if (recording)
            record(tess.numIndexes, tess.indexBase);
        else
            glDrawElements(GL_TRIANGLES, tess.numIndexes, GL_UNSIGNED_INT, tess.indexes);
        ++backEnd.pc.draws;
        backEnd.pc.indexes += tess.numIndexes;
        backEnd.pc.vertexes += tess.numVertexes;
        return;
    }

    if (tess.multiDrawPrimitives) {
        if (!recording)
            glMultiDrawElements(
                GL_TRIANGLES, tess.multiDrawCounts, GL_UNSIGNED_INT, tess.multiDrawIndexes, tess.multiDrawPrimitives);
        ++backEnd.pc.multiDraws;
        backEnd.pc.multiDrawPrimitives += tess.multiDrawPrimitives;
        backEnd.pc.vboVertexes += tess.numVertexes;
        // Runs whether recording or not, since the counters need every range; a recorded batch
        // becomes one command per range.
        for (int i = 0; i < tess.multiDrawPrimitives; ++i) {
            backEnd.pc.multiDrawIndexes += tess.multiDrawCounts[i];
            backEnd.pc.indexes += tess.multiDrawCounts[i];
            if (recording)
                record(tess.multiDrawCounts[i], tess.multiDrawOffsets[i]);
        }
        return;
    }

    // indexBase is a position in the batch's own index buffer: 250 gives byte 1000. Any other
    // index buffer is read from its start.
    const uintptr_t offset
        = glState.currentIBO == tess.ibo ? static_cast<uintptr_t>(tess.indexBase) * sizeof(uint32_t) : 0;
    if (recording)
        record(tess.numIndexes, tess.indexBase);
    else
        glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(tess.numVertexes), tess.numIndexes,
            GL_UNSIGNED_INT, reinterpret_cast<const void*>(offset));
    ++backEnd.pc.draws;
    backEnd.pc.vboVertexes += tess.numVertexes;
    backEnd.pc.vboIndexes += tess.numIndexes;
    backEnd.pc.indexes += tess.numIndexes;
    backEnd.pc.vertexes += tess.numVertexes;
}
