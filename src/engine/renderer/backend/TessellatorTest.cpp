/*
 * Checks batching without a GL context, by watching what leaves the global tess. A fixture resets
 * the shared renderer state for each test and puts it back afterwards. Tests of flushing and
 * dropping use an iterator that notes each batch's counts, while tests of Tess_DrawIndexed swap
 * GL's draw functions for ones that write their arguments as text. Buffers are empty objects told
 * apart by address, and counts are mostly set by hand, so no vertex data is needed.
 */
#include "engine/renderer/backend/Tessellator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/records/DrawCommandTextures.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/RecordingStateGL.h"
#include "engine/renderer/testing/RecordingVertexAttribGL.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"
#include "engine/sys/GLimp.h"

namespace {

// What the test iterator saw of each batch it was given.
struct Drawn {
    int numVertexes;
    int numIndexes;
    // Queued index ranges, from multiDrawPrimitives; zero for a batch that was filled by vertex
    // and index counts.
    int ranges;
    std::string shader;
};

// Lives as long as the process, because a stage iterator is a plain function with nowhere else to
// write. The fixture empties it before each test.
std::vector<Drawn>& DrawnBatches()
{
    static std::vector<Drawn> drawn;
    return drawn;
}

// Runs inside Tess_End before Tess_Reset, so it still sees the full counts.
void RecordingIterator()
{
    DrawnBatches().push_back({tess.numVertexes, tess.numIndexes, tess.multiDrawPrimitives,
        tess.surfaceShader ? tess.surfaceShader->name : ""});
}

// Leaves DrawnBatches alone, for tests that call Tess_DrawIndexed themselves.
void OtherIterator()
{
}

shader_t MakeShader(const char* name)
{
    shader_t shader;
    // A name longer than the array is cut short and still terminated.
    std::snprintf(shader.name, sizeof(shader.name), "%s", name);
    return shader;
}

// The batch on the CPU arrays with no GL context: buffer binds are recorded, draws go to the
// test's iterator. What a test changes is put back.
class Batch : public testing::Test {
protected:
    Batch()
    {
        // The originals are already in savedTess and savedState, as members are initialised before
        // this body runs.
        glState = {};
        tess = {};
        // Without mapped buffers the batch writes to the arrays allocated next, which the overflow
        // test checks through vertsBuffer.
        GLimp_Config2().hasMapBufferRange = false;
        Tess_AllocateArrays();
        tess.vbo = &tessVBO;
        tess.ibo = &tessIBO;
        DrawnBatches().clear();
        materialSystem.drawCommands.clear();
    }
    ~Batch() override
    {
        // Must come before tess is put back, which would overwrite the pointers to the arrays
        // being freed.
        Tess_FreeArrays();
        tess = savedTess;
        // Also drops the pointers to the fixture's own buffers, which are about to be destroyed.
        glState = savedState;
        GLimp_Config2().hasMapBufferRange = mapped;
        drawCommandTextures.generatingWorldCommandBuffer = false;
        materialSystem.skyPending = false;
        materialSystem.drawCommands.clear();
        Cvar_Set("r_debugSort", "0");
    }

    // A batch of the test iterator holding that many vertexes and indexes.
    void Fill(int numVertexes, int numIndexes)
    {
        // The values 4, 2 and true are there to be recognised when a flush opens the batch again.
        Tess_Begin(RecordingIterator, &shader, nullptr, true, 4, 2, false);
        // Set after Tess_Begin, which zeroes both counts.
        tess.numVertexes = numVertexes;
        tess.numIndexes = numIndexes;
    }

    // Declared as members so that the copies are made before the constructor body changes
    // anything.
    const TessState savedTess = tess;
    const glstate_t savedState = glState;
    const bool mapped = GLimp_Config2().hasMapBufferRange;
    RecordingVertexAttribGL gl;
    VBO_t tessVBO {};
    IBO_t tessIBO {};
    VBO_t worldVBO {};
    IBO_t worldIBO {};
    shader_t shader = MakeShader("batch");
};

// Gives the drop message, or an empty string when the call returns, so one comparison covers both
// outcomes. Other exceptions pass through and fail the test.
std::string DropOf(void (*operation)(int, int), int verts, int indexes)
{
    try {
        operation(verts, indexes);
    } catch (const Sys::DropErr& drop) {
        return drop.message();
    }
    return "";
}

TEST_F(Batch, CheckOverflowFlushesWhatWouldNotFitAndDropsWhatNeverFits)
{
    struct Row {
        const char* name;
        int inBatchVertexes, inBatchIndexes;
        int verts, indexes;
        // The vertex count of each batch that was drawn, in order; empty when none was.
        std::vector<int> drawnVertexes;
        const char* drop;
    };
    // The limits are 10000 vertexes and 60000 indexes, and reaching one is already too much: 9000
    // + 1000 and 59994 + 6 both flush, while 0 + 9999 stays.
    const Row rows[] = {
        {"9999 vertexes fit an empty batch", 0, 0, 9999, 0, {}, ""},
        {"9000 and 1000 do not: the batch is drawn and opened again", 9000, 6, 1000, 6, {9000}, ""},
        {"59994 and 6 indexes do not either", 3, 59994, 3, 6, {3}, ""},
        {"10000 vertexes draw the batch, then drop", 3, 3, 10000, 3, {3},
            "Tess_CheckOverflow: verts > max (10000 > 10000)"},
        {"60000 indexes likewise", 3, 3, 3, 60000, {3}, "Tess_CheckOverflow: indexes > max (60000 > 60000)"},
        {"a negative count is far too many", 0, 0, 0, -6, {}, "Tess_CheckOverflow: indexes > max (-6 > 60000)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The list is shared by all rows, so an earlier row's batches would be counted again.
        DrawnBatches().clear();
        Fill(row.inBatchVertexes, row.inBatchIndexes);
        EXPECT_EQ(DropOf(Tess_CheckOverflow, row.verts, row.indexes), row.drop);
        std::vector<int> drawn;
        for (const Drawn& batch : DrawnBatches())
            drawn.push_back(batch.numVertexes);
        EXPECT_EQ(drawn, row.drawnVertexes);
        // Only a surface that fits leaves the count as it was; a flush or a drop ends with none.
        if (row.drawnVertexes.empty() && !*row.drop) {
            EXPECT_EQ(tess.numVertexes, row.inBatchVertexes) << "kept";
        } else {
            EXPECT_EQ(tess.numVertexes, 0);
        }
        // A drop leaves Tess_CheckOverflow before it opens the batch again, so the checks below
        // hold only for rows that returned.
        if (*row.drop)
            continue;
        // Opened again as it was.
        EXPECT_EQ(tess.stageIteratorFunc, RecordingIterator);
        EXPECT_EQ(tess.surfaceShader, &shader);
        EXPECT_TRUE(tess.skipTangents);
        EXPECT_EQ(tess.lightmapNum, 4);
        EXPECT_EQ(tess.fogNum, 2);
        EXPECT_EQ(tess.verts, tess.vertsBuffer);
        // Empties the batch so that the next row's Tess_Begin finds nothing unflushed.
        Tess_Reset();
    }
}

TEST_F(Batch, BeginWarnsOfUnflushedDataAndSkyShadersTakeTheSkyIterator)
{
    Fill(5, 6);
    // Gives all three counts in the warning a value of their own to show.
    tess.multiDrawPrimitives = 1;
    const std::string log = CapturedLog([&] { Tess_Begin(RecordingIterator, &shader, nullptr, false, -1, 0, false); });
    EXPECT_EQ(Renderer::Test::Occurrences(
                  log, "Tess_Begin: unflushed data: numVertexes=5 numIndexes=6 multiDrawPrimitives=1"),
        1);
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_EQ(tess.numIndexes, 0);
    EXPECT_EQ(tess.multiDrawPrimitives, 0);

    shader_t sky = MakeShader("sky");
    sky.hasSkyParms = true;
    shader_t remapped = MakeShader("remapped");
    // The sky flag is on the target alone, so this passes only if Tess_Begin follows the remap
    // before it looks for sky.
    remapped.remapTarget = &sky;
    Tess_Begin(Tess_StageIteratorColor, &remapped, nullptr, false, -1, 0, false);
    EXPECT_EQ(tess.surfaceShader, &sky);
    EXPECT_EQ(tess.stageIteratorFunc, Tess_StageIteratorSky);
}

TEST_F(Batch, BeginWithoutAnIteratorEndsTheProcess)
{
    // The death test makes the call in a child process, so the exit does not end the test run.
    EXPECT_EXIT(Tess_Begin(nullptr, &shader, nullptr, false, -1, 0, false), testing::ExitedWithCode(1),
        "tess.stageIteratorFunc == NULL");
}

TEST_F(Batch, EndDrawsOnlyABatchWithTrianglesAndEmptiesIt)
{
    // Vertexes without indexes make no triangle, so Tess_End returns before both the iterator and
    // the reset.
    Fill(4, 0);
    Tess_End();
    EXPECT_TRUE(DrawnBatches().empty());
    EXPECT_EQ(tess.numVertexes, 4) << "a batch of vertexes alone is neither drawn nor cleared";

    // A pending sky is drawn with nothing in the batch.
    materialSystem.skyPending = true;
    Fill(0, 0);
    Tess_End();
    EXPECT_EQ(DrawnBatches().size(), 1u);

    DrawnBatches().clear();
    Cvar_Get("r_debugSort", "0", 0);
    Cvar_Set("r_debugSort", "3");
    // 4 is above the limit of 3 and is left out; 3, tried below, equals it and is drawn.
    shader.shaderSort = 4.0f;
    Fill(4, 6);
    Tess_End();
    EXPECT_TRUE(DrawnBatches().empty()) << "sorted above r_debugSort";
    EXPECT_EQ(tess.numVertexes, 0) << "and still cleared";
    shader.shaderSort = 3.0f;
    Fill(4, 6);
    Tess_End();
    EXPECT_EQ(DrawnBatches().size(), 1u);
}

TEST_F(Batch, RangesThatTouchTheLastOneMergeAndAFullListFlushes)
{
    // The first range finds other buffers bound and flushes, but an empty batch never reaches the
    // iterator, so DrawnBatches stays empty until the list is full.
    Tess_Begin(RecordingIterator, &shader, nullptr, false, -1, 0, true);
    // 30 indexes from index 100, then 12 continuing them, then 9 ending where they start.
    EXPECT_TRUE(Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 30, 100));
    EXPECT_TRUE(Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 12, 130));
    EXPECT_TRUE(Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 9, 91));
    ASSERT_EQ(tess.multiDrawPrimitives, 1);
    // The merged range starts at index 91, byte 364, and holds 30 + 12 + 9 = 51 indexes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tess.multiDrawIndexes[0]), 91u * 4);
    EXPECT_EQ(tess.multiDrawCounts[0], 51);
    EXPECT_EQ(tess.multiDrawOffsets[0], 91);
    // Only the last range merges: one touching the first of two does not.
    EXPECT_TRUE(Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 3, 1000));
    // Indexes 88 to 90 end where the first range starts, but the last range is now the one at
    // 1000, so a third entry is made.
    EXPECT_TRUE(Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 3, 88));
    EXPECT_EQ(tess.multiDrawPrimitives, 3);
    EXPECT_TRUE(DrawnBatches().empty());

    // Starts lie 6 apart with 3 indexes each, such as 2018 and 2024, and the gap keeps any two
    // from merging.
    for (int i = tess.multiDrawPrimitives; i < 1000; ++i)
        Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 3, 2000 + 6 * i);
    EXPECT_EQ(tess.multiDrawPrimitives, 1000);
    EXPECT_TRUE(DrawnBatches().empty());
    // The list is full at 1000, so this range draws it first and becomes the only entry of the
    // batch opened again.
    Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 3, 100000);
    ASSERT_EQ(DrawnBatches().size(), 1u);
    EXPECT_EQ(DrawnBatches()[0].ranges, 1000);
    EXPECT_EQ(tess.multiDrawPrimitives, 1);
    EXPECT_TRUE(tess.bspSurface) << "opened again as it was";
}

TEST_F(Batch, OtherBuffersFlushTheBatchAndCopiedSurfacesGoBackToTheBatchBuffers)
{
    Tess_Begin(RecordingIterator, &shader, nullptr, false, -1, 0, false);
    Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 6, 0);
    // Queueing a range binds its buffers at once, before anything is drawn.
    EXPECT_EQ(glState.currentVBO, &worldVBO);
    // A surface copied into the batch draws from the tessellator's buffers.
    Tess_CheckOverflow(4, 6);
    // The single batch is the world range, drawn by the switch of buffers. 4 vertexes and 6
    // indexes fit afterwards, so the size check adds no second one.
    ASSERT_EQ(DrawnBatches().size(), 1u);
    EXPECT_EQ(DrawnBatches()[0].ranges, 1);
    EXPECT_EQ(glState.currentVBO, &tessVBO);
    EXPECT_EQ(glState.currentIBO, &tessIBO);
}

// The draw calls of a batch, recorded in place of GL's.
struct DrawCalls {
    // Static because the replacements below must convert to plain GL function pointers, so they
    // can capture no object.
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    DrawCalls() { Calls().clear(); }
    // GLEW calls this function through the pointer swapped here. Each range is written as
    // count@byte offset.
    SwappedEntryPoint<PFNGLMULTIDRAWELEMENTSPROC> multiDraw {__glewMultiDrawElements,
        [](GLenum mode, const GLsizei* counts, GLenum type, const void* const* offsets, GLsizei ranges) {
            std::string line = "glMultiDrawElements " + std::to_string(mode) + ' ' + std::to_string(type);
            for (int i = 0; i < ranges; ++i)
                line += ' ' + std::to_string(counts[i]) + '@' + std::to_string(reinterpret_cast<uintptr_t>(offsets[i]));
            Calls().push_back(line);
        }};
    // Written in the order mode, start, end, count, type, byte offset.
    SwappedEntryPoint<PFNGLDRAWRANGEELEMENTSPROC> rangeDraw {__glewDrawRangeElements,
        [](GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* offset) {
            Calls().push_back("glDrawRangeElements " + std::to_string(mode) + ' ' + std::to_string(start) + ' '
                + std::to_string(end) + ' ' + std::to_string(count) + ' ' + std::to_string(type) + ' '
                + std::to_string(reinterpret_cast<uintptr_t>(offset)));
        }};
};

// Pictures in turn of two shaders are a batch each: switching the clamp around every one made
// the driver validate its rasteriser state twice a picture. The draw after them, of anything
// else, must not inherit it.
TEST_F(Batch, DepthClampingStaysOnAcrossPictureBatchesAndGoesForTheNextOtherDraw)
{
    DrawCalls draws;
    RecordingStateGL stateCalls;
    // Bound directly, without Tess_Begin, so that the loop exercises nothing but Tess_DrawIndexed.
    R_BindVBO(&tessVBO);
    R_BindIBO(&tessIBO);
    for (DepthClamp clamp : {DepthClamp::On, DepthClamp::On, DepthClamp::On, DepthClamp::Off, DepthClamp::Off}) {
        tess.numVertexes = 4;
        tess.numIndexes = 6;
        Tess_DrawIndexed(clamp);
    }
    // Five draws change the clamp twice: on at the first and off at the fourth. A value that is
    // already set is not sent to GL again.
    EXPECT_EQ(RecordingStateGL::Calls(), (std::vector<std::string> {"glEnable GL_DEPTH_CLAMP", "glDisable GL_DEPTH_CLAMP"}));
    EXPECT_EQ(DrawCalls::Calls().size(), 5u);
}

TEST_F(Batch, DrawIndexedDrawsRangesInOneCallAndTheBatchAtItsIndexBase)
{
    DrawCalls draws;
    // The counters add up across tests and the fixture does not reset them.
    backEnd.pc = {};
    Tess_Begin(OtherIterator, &shader, nullptr, false, -1, 0, true);
    Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 30, 100);
    Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 6, 500);
    Tess_DrawIndexed();
    // GL_TRIANGLES 4, GL_UNSIGNED_INT 5125.
    EXPECT_EQ(DrawCalls::Calls(), (std::vector<std::string> {"glMultiDrawElements 4 5125 30@400 6@2000"}));
    // Both ranges go out in one call: index 100 is byte 400, index 500 is byte 2000, and the
    // counts add up to 36.
    EXPECT_EQ(backEnd.pc.multiDraws, 1);
    EXPECT_EQ(backEnd.pc.multiDrawPrimitives, 2);
    EXPECT_EQ(backEnd.pc.multiDrawIndexes, 36);

    DrawCalls::Calls().clear();
    // The binds below do not flush, so without this the queued ranges would still be there and be
    // drawn instead of the batch.
    Tess_Reset();
    R_BindVBO(&tessVBO);
    R_BindIBO(&tessIBO);
    tess.numVertexes = 8;
    tess.numIndexes = 12;
    tess.indexBase = 250;
    Tess_DrawIndexed();
    // Index base 250 becomes byte 1000, as the bound index buffer is the batch's own.
    EXPECT_EQ(DrawCalls::Calls(), (std::vector<std::string> {"glDrawRangeElements 4 0 8 12 5125 1000"}));
    // The earlier call was counted under multiDraws, so this is the first in draws.
    EXPECT_EQ(backEnd.pc.draws, 1);
    EXPECT_EQ(backEnd.pc.vboVertexes, 8);
    EXPECT_EQ(backEnd.pc.vboIndexes, 12);

    // Another index buffer draws from its start.
    DrawCalls::Calls().clear();
    // No longer the buffer in tess.ibo, so the base of 250 is ignored and the offset is 0.
    R_BindIBO(&worldIBO);
    Tess_DrawIndexed();
    EXPECT_EQ(DrawCalls::Calls(), (std::vector<std::string> {"glDrawRangeElements 4 0 8 12 5125 0"}));
}

TEST_F(Batch, WhileTheMaterialSystemRecordsEachRangeOrBatchIsOneCommand)
{
    DrawCalls draws;
    // Makes Tess_DrawIndexed record its draws; the fixture's destructor turns it off again.
    drawCommandTextures.generatingWorldCommandBuffer = true;
    Tess_Begin(OtherIterator, &shader, nullptr, false, -1, 0, true);
    // Set once for all three commands: Tess_Reset further down does not clear these fields.
    tess.materialID = 7;
    tess.materialPackID = 2;
    tess.currentSSBOOffset = 40;
    Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 30, 100);
    Tess_AddMultiDrawPrimitive(&worldVBO, &worldIBO, 6, 500);
    Tess_DrawIndexed();
    Tess_Reset();
    R_BindVBO(&tessVBO);
    R_BindIBO(&tessIBO);
    tess.numVertexes = 8;
    tess.numIndexes = 12;
    tess.indexBase = 250;
    Tess_DrawIndexed();
    // Recording replaces the GL calls entirely, for queued ranges and for the plain batch.
    EXPECT_TRUE(DrawCalls::Calls().empty());
    std::vector<std::string> commands;
    for (const MaterialSystem::DrawCommand& c : materialSystem.drawCommands)
        commands.push_back(std::to_string(c.materialID) + ' ' + std::to_string(c.materialPackID) + ' '
            + std::to_string(c.bufferOffset) + ' ' + std::to_string(c.count) + ' ' + std::to_string(c.firstIndex));
    // Each line is material, pack, buffer offset, count and first index. The last stays a plain
    // index, 250, where the GL call had byte 1000.
    EXPECT_EQ(commands, (std::vector<std::string> {"7 2 40 30 100", "7 2 40 6 500", "7 2 40 12 250"}));
}

} // namespace
