/*
 * Drives the exported renderer calls and checks which commands reach the back end, in which order.
 * The null back end reports each executed command, Describe turns it into a line of text, and the
 * tests compare those lines with the expected frame. Most checks go through RenderFrame::Frame,
 * which runs calls between BeginFrame and EndFrame; others look at the list's fill mark, the GL
 * state, the log or the replaced window calls. The recorded lines are shared by the whole program,
 * so each use clears them first.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/frontend/RenderFrontEnd.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/records/detail/RenderCommandKind.h"
#include "engine/renderer/frontend/detail/FrameWindowCalls.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

// Counts the allocations of the whole test program while counting is on. The sanitizer
// build keeps its own allocator, whose operator new this must not replace: there the frame
// runs without the count (the optimised build counts).
namespace {
// Switched on only around the measured frame, so the test library's own allocations are not
// counted.
std::atomic<bool> countAllocations { false };
std::atomic<int> allocations { 0 };
} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Replaces the global allocator for the whole program. The array and nothrow forms forward here by
// default and are counted too; the forms for over-aligned types are not.
void* operator new(size_t size)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

// Has to match the malloc above; the default delete need not accept such a block.
void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
#endif

namespace {

using Renderer::detail::RenderCommandKind;

// Appended to on the thread that executes the list. Without a render thread it is complete when
// EndFrame returns.
std::vector<std::string> executed;

// The casts are unchecked, so the kind must be the command's real one. Only what the tests compare
// is put in the text.
std::string Describe(RenderCommandKind kind, const RenderCommand& command)
{
    switch (kind) {
    case RenderCommandKind::EndOfList:
        return "end";
    case RenderCommandKind::DrawBuffer:
        return Str::Format("drawbuffer 0x%x", static_cast<const DrawBufferCommand&>(command).buffer);
    case RenderCommandKind::SwapBuffers:
        return "swap";
    case RenderCommandKind::RenderFinish:
        return "finish";
    case RenderCommandKind::SetColor: {
        const auto& c = static_cast<const SetColorCommand&>(command);
        return Str::Format("color %g %g %g %g", c.color[0], c.color[1], c.color[2], c.color[3]);
    }
    case RenderCommandKind::SetColorGrading:
        return Str::Format("grading %d", static_cast<const SetColorGradingCommand&>(command).slot);
    case RenderCommandKind::ScissorSet: {
        const auto& c = static_cast<const ScissorSetCommand&>(command);
        return Str::Format("scissor %d %d %d %d", c.x, c.y, c.w, c.h);
    }
    case RenderCommandKind::SetMatrixTransform:
        // Element 12 alone is enough to recognise the test's matrix, which holds 5 there.
        return Str::Format("matrix %g", static_cast<const SetMatrixTransformCommand&>(command).matrix[12]);
    case RenderCommandKind::ResetMatrixTransform:
        return "resetmatrix";
    case RenderCommandKind::StretchPic:
    case RenderCommandKind::RotatedPic:
    case RenderCommandKind::GradientPic: {
        // The three picture kinds are read through StretchPicCommand for their common rectangle
        // and shader, so the rotated and gradient commands must derive from it.
        const auto& c = static_cast<const StretchPicCommand&>(command);
        std::string text = Str::Format(
            "pic %g %g %g %g %g %g %g %g %s", c.x, c.y, c.w, c.h, c.s1, c.t1, c.s2, c.t2, c.shader->name);
        if (kind == RenderCommandKind::RotatedPic)
            text += Str::Format(" angle %g", static_cast<const RotatedPicCommand&>(command).angle);
        if (kind == RenderCommandKind::GradientPic) {
            const auto& g = static_cast<const GradientPicCommand&>(command);
            text += Str::Format(" gradient %d %d %d %d type %d", g.gradientColor[0], g.gradientColor[1],
                g.gradientColor[2], g.gradientColor[3], g.gradientType);
        }
        return text;
    }
    case RenderCommandKind::Poly2d: {
        const auto& c = static_cast<const Poly2dCommand&>(command);
        // With no vertices there is no first one to read, so 0 is printed.
        return Str::Format("poly2d %d x0 %g", c.numVerts, c.numVerts ? c.verts[0].xyz[0] : 0.0f);
    }
    case RenderCommandKind::Poly2dIndexed: {
        const auto& c = static_cast<const Poly2dIndexedCommand&>(command);
        // Prints the last index to show that the whole array was copied; -1 stands for an empty
        // one.
        return Str::Format("poly2dindexed %d %d last index %d move %d %d", c.numVerts, c.numIndexes,
            c.numIndexes ? c.indexes[c.numIndexes - 1] : -1, c.translateX, c.translateY);
    }
    case RenderCommandKind::DrawView:
        return Str::Format("view %d", static_cast<const DrawViewCommand&>(command).viewID);
    case RenderCommandKind::PreparePortal:
        return "prepareportal";
    case RenderCommandKind::FinalisePortal:
        return "finaliseportal";
    case RenderCommandKind::SetupLights:
        return "lights";
    case RenderCommandKind::ClearBuffer:
        return "clear";
    case RenderCommandKind::RenderPostProcess:
        return "postprocess";
    case RenderCommandKind::Screenshot:
        return "screenshot";
    case RenderCommandKind::VideoFrame:
        return "videoframe";
    }
    // Reached only by a value outside the listed kinds; the switch has no default, so a compiler
    // can warn about a kind that was not added.
    return "?";
}

// Each test is a process of its own under the test command's display, with a started
// renderer whose back end records what it executes.
class RenderFrame : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        Renderer::Test::StartedRenderer::SetUp();
        // Installed before the first frame, whose commands are then cleared away together with
        // those of the settings' own lists.
        nullBackEnd.WatchCommands(
            [](RenderCommandKind kind, const RenderCommand& command) { executed.push_back(Describe(kind, command)); });
        // The first frame applies the settings modified since the start, each in a list of
        // its own.
        re->BeginFrame();
        re->EndFrame(nullptr, nullptr);
        executed.clear();
    }

    // Starts again on the window with the settings as they are now.
    void Restart()
    {
        re->Shutdown(false);
        Hunk_Clear();
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(re->BeginRegistration(&config, &config2));
        re->BeginFrame();
        re->EndFrame(nullptr, nullptr);
        executed.clear();
    }

    void TearDown() override
    {
        // The window calls are restored before the renderer is taken down, so the shutdown does
        // not run a test's lambdas.
        Renderer::detail::WindowCalls() = {};
        Renderer::Test::StartedRenderer::TearDown();
        executed.clear();
    }

    // Reads the record being filled now, so with two records the answer can change from one frame
    // to the next.
    static int Used() { return backEndData.frame[tr.smpFrame]->commands.used; }

    // What the back end executed of a frame around the calls.
    template <typename Calls>
    std::vector<std::string> Frame(Calls&& calls)
    {
        // Drops what earlier calls executed, so the result holds this frame alone, including any
        // list that BeginFrame issues for a changed setting.
        executed.clear();
        re->BeginFrame();
        calls();
        re->EndFrame(nullptr, nullptr);
        // Returned as a copy, because the next frame clears the shared lines.
        return executed;
    }

    Renderer::Test::NullBackEnd nullBackEnd;
};

// First sets the fill mark by hand to check the sums, then fills a list with real commands to show
// that a full one can still be closed.
TEST_F(RenderFrame, TheFitRuleKeeps16BytesFree)
{
    struct Case {
        int used;
        size_t size;
        bool fits;
    };
    // 2,097,136 is the list's 2,097,152 bytes less the 16 kept for the end. From 100 used,
    // 2,097,036 more fit exactly and 2,097,037 do not.
    const Case cases[] = {
        { 0, 2097136, true },
        { 2097136 - 8, 8, true },
        { 2097136, 8, false },
        { 100, 2097136 - 100, true },
        { 100, 2097136 - 99, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str::Format("%d + %u", c.used, static_cast<unsigned>(c.size)));
        renderCommandList_t& list = backEndData.frame[tr.smpFrame]->commands;
        list.used = c.used;
        void* room = R_GetCommandBuffer(c.size);
        EXPECT_EQ(room != nullptr, c.fits);
        // A refused request must leave the mark where it was, or the room would be lost for
        // smaller commands.
        EXPECT_EQ(list.used, c.fits ? c.used + static_cast<int>(c.size) : c.used);
        if (room) {
            EXPECT_EQ(room, list.cmds + c.used);
        }
        // The room was never filled with a command, so it must not stay in a list that may be
        // executed later.
        list.used = 0;
    }

    // A full list: what does not fit is dropped and the frame still ends and shows.
    re->BeginFrame();
    int colors = 0;
    // The same sum as in R_GetCommandBuffer: the loop stops when one more colour would cut into
    // the reserve.
    while (Used() + static_cast<int>(sizeof(SetColorCommand) + kCommandListReserve) <= kMaxRenderCommands) {
        re->SetColor(nullptr);
        ++colors;
    }
    int full = Used();
    // Both calls are refused, the second because a picture is larger than a colour, and the mark
    // must not move.
    re->SetColor(nullptr);
    re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
    EXPECT_EQ(Used(), full);
    executed.clear();
    re->EndFrame(nullptr, nullptr);
    ASSERT_FALSE(executed.empty());
    // Two lines besides the colours: the draw buffer queued by BeginFrame and the end. The swap
    // asks for room like any other command and is refused, while the end is written into the
    // reserve.
    EXPECT_EQ(executed.size(), static_cast<size_t>(colors + 2)) << "draw buffer, the colours, the end; no swap";
    EXPECT_EQ(executed.back(), "end");
    // The frame after a full one starts from an empty list and has its swap again.
    EXPECT_EQ(Frame([] { }), (std::vector<std::string> { "drawbuffer 0x405", "swap", "end" }));
}

TEST_F(RenderFrame, ARequestThatCanNeverFitIsFatalEvenOnAnEmptyList)
{
    // One byte over the largest request that fits. The call runs in a child process, so its exit
    // does not end the test program.
    EXPECT_EXIT((void)R_GetCommandBuffer(2097137), testing::ExitedWithCode(1), "R_GetCommandBuffer: bad size 2097137");
}

// Queues one command of each of the 22 kinds and executes them by hand, checking that each kind
// steps over exactly its own size.
TEST_F(RenderFrame, CommandsFollowEachOtherAndEachReturnsTheOneAfterIt)
{
    trRefdef_t refdef {};
    viewParms_t parms {};
    uint8_t color[4] {};
    PicRect pic {};
    // The elements of a braced list are evaluated from left to right, so the commands lie in the
    // buffer in the order written.
    std::vector<const RenderCommand*> queued {
        R_QueueCommand<DrawBufferCommand>(GL_BACK),
        R_QueueCommand<SetColorCommand>(),
        R_QueueCommand<SetColorGradingCommand>(nullptr, 1),
        R_QueueCommand<ScissorSetCommand>(1, 2, 3, 4),
        R_QueueCommand<SetMatrixTransformCommand>(),
        R_QueueCommand<ResetMatrixTransformCommand>(),
        R_QueueCommand<StretchPicCommand>(tr.defaultShader, pic),
        R_QueueCommand<RotatedPicCommand>(tr.defaultShader, pic, 1.0f),
        R_QueueCommand<GradientPicCommand>(tr.defaultShader, pic, color, 2),
        R_QueueCommand<Poly2dCommand>(nullptr, 0, tr.defaultShader),
        R_QueueCommand<Poly2dIndexedCommand>(nullptr, 0, nullptr, 0, tr.defaultShader, 0, 0),
        R_QueueCommand<DrawViewCommand>(refdef, parms, 7),
        R_QueueCommand<PreparePortalCommand>(refdef, parms, nullptr),
        R_QueueCommand<FinalisePortalCommand>(refdef, parms, nullptr),
        R_QueueCommand<SetupLightsCommand>(refdef),
        R_QueueCommand<ClearBufferCommand>(refdef, parms),
        R_QueueCommand<RenderPostProcessCommand>(refdef, parms),
        R_QueueCommand<ScreenshotCommand>(),
        R_QueueCommand<VideoFrameCommand>(0, 0, nullptr, nullptr, false),
        R_QueueCommand<RenderFinishCommand>(),
        R_QueueCommand<SwapBuffersCommand>(),
        R_QueueCommand<EndOfListCommand>(),
    };
    const uint8_t* list = backEndData.frame[tr.smpFrame]->commands.cmds;
    // Holds only because the set-up left the list empty: the first command then starts at the
    // buffer's first byte.
    ASSERT_EQ(static_cast<const void*>(queued[0]), list);
    for (size_t i = 0; i + 1 < queued.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(queued[i + 1], nullptr);
        // A command that returned a wrong address would make the back end read the middle of
        // another one as a command.
        EXPECT_EQ(queued[i]->ExecuteSelf(), queued[i + 1]);
    }
    // The null return is what ends the loop in RB_ExecuteRenderCommands.
    EXPECT_EQ(queued.back()->ExecuteSelf(), nullptr);
    EXPECT_EQ(executed.size(), 22u);
    // The view is the twelfth command queued, so it is found at position 11 with the ID it was
    // given.
    EXPECT_EQ(executed[11], "view 7");
    // These commands have already run and several hold null pointers, so the list is emptied by
    // hand before the next frame can issue it.
    backEndData.frame[tr.smpFrame]->commands.used = 0;
}

TEST_F(RenderFrame, AFrameOf10000CommandsAllocatesNothing)
{
    // Replaces the recording watcher, whose strings would allocate and be counted.
    nullBackEnd.WatchCommands([](RenderCommandKind, const RenderCommand&) { });
    polyVert_t verts[3] {};
    int indexes[3] { 0, 1, 2 };
    const float white[4] { 1, 1, 1, 1 };
    countAllocations = true;
    re->BeginFrame();
    // Four commands a round, 2,500 rounds: 10,000 commands besides the frame's own.
    for (int i = 0; i < 2500; ++i) {
        re->SetColor(white);
        re->DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, 0);
        re->Add2dPolys(verts, 3, 0);
        re->Add2dPolysIndexed(verts, 3, indexes, 3, 1, 1, 0);
    }
    re->EndFrame(nullptr, nullptr);
    // Off before the check, so that a failure message is not counted. The count covers queueing
    // and execution, since both happen inside the frame.
    countAllocations = false;
    EXPECT_EQ(allocations.load(), 0);
}

// Checks both the cut rectangle and its texture coordinates. A region starting at x = 150 cuts
// half of a picture spanning 100 to 200, leaving x 150, width 50 and s from 0.5 to 1. With 125 to
// 175 both ends are cut: s runs from 25/100 to 75/100, measured on the uncut picture.
TEST_F(RenderFrame, StretchPicsAreClippedToTheClipRegion)
{
    struct Case {
        const char* name;
        std::vector<float> region;
        float x, y, w, h;
        std::string queued;
    };
    // Texture coordinates 0..1 over a picture of 100×100 at (100, 100).
    const Case cases[] = {
        { "no region", {}, 100, 100, 100, 100, "pic 100 100 100 100 0 0 1 1 <default>" },
        { "wholly left", { 0, 0, 100, 500 }, 100, 100, 100, 100, "" },
        { "wholly right", { 200, 0, 500, 500 }, 100, 100, 100, 100, "" },
        { "wholly above", { 0, 0, 500, 100 }, 100, 100, 100, 100, "" },
        { "wholly below", { 0, 200, 500, 500 }, 100, 100, 100, 100, "" },
        { "half outside left", { 150, 0, 500, 500 }, 100, 100, 100, 100, "pic 150 100 50 100 0.5 0 1 1 <default>" },
        { "half outside right", { 0, 0, 150, 500 }, 100, 100, 100, 100, "pic 100 100 50 100 0 0 0.5 1 <default>" },
        { "half outside top", { 0, 150, 500, 500 }, 100, 100, 100, 100, "pic 100 150 100 50 0 0.5 1 1 <default>" },
        { "half outside bottom", { 0, 0, 500, 150 }, 100, 100, 100, 100, "pic 100 100 100 50 0 0 1 0.5 <default>" },
        { "both sides from the unclipped values", { 125, 0, 175, 500 }, 100, 100, 100, 100,
            "pic 125 100 50 100 0.25 0 0.75 1 <default>" },
        { "right not above left: off", { 300, 0, 300, 500 }, 100, 100, 100, 100,
            "pic 100 100 100 100 0 0 1 1 <default>" },
        { "bottom not below top: off", { 0, 300, 500, 200 }, 100, 100, 100, 100,
            "pic 100 100 100 100 0 0 1 1 <default>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> frame = Frame([&] {
            // Every case sets or clears the region itself, because it would otherwise stay from
            // the case before. An empty list in the table means null, that is no clipping.
            re->SetClipRegion(c.region.empty() ? nullptr : c.region.data());
            re->DrawStretchPic(c.x, c.y, c.w, c.h, 0, 0, 1, 1, 0);
        });
        std::vector<std::string> expected { "drawbuffer 0x405" };
        // A picture wholly outside, or only touching the region's edge, queues no command at all.
        if (!c.queued.empty())
            expected.push_back(c.queued);
        expected.insert(expected.end(), { "swap", "end" });
        EXPECT_EQ(frame, expected);
    }
    // Cleared by null: the picture goes through whole again.
    re->SetClipRegion(std::vector<float> { 0, 0, 10, 10 }.data());
    // Position 1 is checked below because position 0 is the draw buffer.
    re->SetClipRegion(nullptr);
    EXPECT_EQ(Frame([&] { re->DrawStretchPic(100, 100, 100, 100, 0, 0, 1, 1, 0); })[1],
        "pic 100 100 100 100 0 0 1 1 <default>");
}

// Runs each exported operation in a frame of its own and lists exactly what it may queue; an empty
// list means the call was refused.
TEST_F(RenderFrame, ExportOperationsQueueWhatTheirRulesAllow)
{
    // Set before the restart so that the renderer starts with them. The two limits differ widely,
    // which lets a case below show which one applies to indexes.
    Cvar_Set("r_maxpolys", "600");
    Cvar_Set("r_maxpolyverts", "10000");
    Restart();
    ASSERT_EQ(Cvar_FindVar("r_maxpolyverts")->intValue, 10000);
    // Two-dimensional shaders showing images of the grading table's shape and of another.
    const uint8_t* noPixels[1] = { nullptr };
    imageParameters_t parameters;
    // The grading call accepts this 16×256 image and refuses the 16×16 one that follows.
    image_t* grading = R_CreateImage("testGrading", noPixels, 16, 256, 1, parameters);
    image_t* square = R_CreateImage("testSquare", noPixels, 16, 16, 1, parameters);
    const int gradingHandle = R_RegisterShaderFromImage("grading", grading);
    const int squareHandle = R_RegisterShaderFromImage("square", square);
    // Handle 0 is the default shader, which would make the grading cases pass or fail for the
    // wrong reason.
    ASSERT_NE(gradingHandle, 0);
    ASSERT_NE(squareHandle, 0);

    polyVert_t verts[4] {};
    // Marks the first vertex, so the text shows that the vertices were copied into the command.
    verts[0].xyz[0] = 42;
    int indexes[6] { 0, 1, 2, 2, 3, 0 };
    // Four vertices allow indexes 0 to 3, so 4 is the first value past them.
    int badIndexes[3] { 0, 1, 4 };
    int negativeIndexes[3] { 0, -1, 2 };
    // Bytes are cut, not rounded: 0.5 × 255 is 127.5 and gives 127, 0.999 × 255 is 254.7 and gives
    // 254.
    const float gradient[4] { 1.0f, 0.5f, 0.999f, 0.0f };
    const float matrix[16] { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1 };

    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> queued;
    };
    // The calls capture by reference and run later, inside Frame, so the arrays above must live
    // until the loop is done.
    std::vector<Case> cases {
        { "scissor enable", [&] { re->ScissorEnable(true); }, {} },
        { "scissor disable: the whole window", [&] { re->ScissorEnable(false); },
            { Str::Format("scissor 0 0 %d %d", config.vidWidth, config.vidHeight) } },
        { "scissor set", [&] { re->ScissorSet(1, 2, 3, 4); }, { "scissor 1 2 3 4" } },
        { "grading 16×256", [&] { re->SetColorGrading(2, gradingHandle); }, { "grading 2" } },
        { "grading 16×16", [&] { re->SetColorGrading(0, squareHandle); }, {} },
        { "grading slot 4", [&] { re->SetColorGrading(4, gradingHandle); }, {} },
        { "grading slot -1", [&] { re->SetColorGrading(-1, gradingHandle); }, {} },
        { "grading the default shader", [&] { re->SetColorGrading(0, 0); }, {} },
        { "grading turned off",
            [&] {
                // Setting alone is not enough for this cvar; Latch makes the new value the current
                // one. It is turned on again here because later code uses the same renderer.
                Cvar::SetValue("r_colorGrading", "off");
                Cvar::Latch(r_colorGrading);
                re->SetColorGrading(0, gradingHandle);
                Cvar::SetValue("r_colorGrading", "on");
                Cvar::Latch(r_colorGrading);
            },
            {} },
        { "gradient bytes truncated",
            [&] { re->DrawStretchPicGradient(1, 2, 3, 4, 0, 0, 1, 1, 0, gradient, 3); },
            { "pic 1 2 3 4 0 0 1 1 <default> gradient 255 127 254 0 type 3" } },
        { "rotated", [&] { re->DrawRotatedPic(1, 2, 3, 4, 0, 0, 1, 1, 0, 90); },
            { "pic 1 2 3 4 0 0 1 1 <default> angle 90" } },
        { "bad shader handle", [&] { re->DrawStretchPic(1, 2, 3, 4, 0, 0, 1, 1, 999); },
            { "pic 1 2 3 4 0 0 1 1 <default>" } },
        { "matrix and its reset",
            [&] {
                re->SetMatrixTransform(matrix);
                re->ResetMatrixTransform();
            },
            { "matrix 5", "resetmatrix" } },
        { "finish", [&] { re->Finish(); }, { "finish" } },
        { "2-D polygons copied", [&] { re->Add2dPolys(verts, 4, 0); }, { "poly2d 4 x0 42" } },
        { "2-D polygons up to the vertex limit",
            [&] {
                // With a limit of 10,000 vertices, 9,999 are taken, 2 more would make 10,001 and
                // are refused, and 1 more reaches the limit exactly. The refused call must not use
                // up any of the room.
                std::vector<polyVert_t> many(10000);
                re->Add2dPolys(many.data(), 9999, 0);
                re->Add2dPolys(verts, 2, 0);
                re->Add2dPolys(verts, 1, 0);
            },
            { "poly2d 9999 x0 0", "poly2d 1 x0 42" } },
        { "negative vertex count", [&] { re->Add2dPolys(verts, -1, 0); }, {} },
        { "indexed polygons copied", [&] { re->Add2dPolysIndexed(verts, 4, indexes, 6, 3, 4, 0); },
            { "poly2dindexed 4 6 last index 0 move 3 4" } },
        { "indexes limited by the vertex limit, not the polygon limit",
            [&] {
                // 10,001 indexes are one too many and 10,000 are accepted, although the polygon
                // limit is only 600.
                std::vector<int> many(10001, 0);
                re->Add2dPolysIndexed(verts, 1, many.data(), 10001, 0, 0, 0);
                re->Add2dPolysIndexed(verts, 1, many.data(), 10000, 0, 0, 0);
            },
            { "poly2dindexed 1 10000 last index 0 move 0 0" } },
        { "index past the vertices", [&] { re->Add2dPolysIndexed(verts, 4, badIndexes, 3, 0, 0, 0); }, {} },
        { "negative index", [&] { re->Add2dPolysIndexed(verts, 4, negativeIndexes, 3, 0, 0, 0); }, {} },
        { "negative index count", [&] { re->Add2dPolysIndexed(verts, 4, indexes, -3, 0, 0, 0); }, {} },
        { "negative vertex count, indexed", [&] { re->Add2dPolysIndexed(verts, -4, indexes, 0, 0, 0, 0); }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the call between the frame's fixed commands, so a stray command anywhere would
        // break the comparison.
        std::vector<std::string> frame = Frame(c.call);
        std::vector<std::string> expected { "drawbuffer 0x405" };
        expected.insert(expected.end(), c.queued.begin(), c.queued.end());
        expected.insert(expected.end(), { "swap", "end" });
        EXPECT_EQ(frame, expected);
    }
    Cvar_Reset("r_maxpolyverts");
    Cvar_Reset("r_maxpolys");

    // Started after the table, so the text holds only the messages of the next frame.
    CvarCapture capture;
    (void)Frame([&] { re->DrawStretchPic(1, 2, 3, 4, 0, 0, 1, 1, 999); re->Finish(); });
    // The bad handle is reported and drawn with the default shader, and the finish logs its name
    // after it.
    EXPECT_TRUE(LinesInOrder(capture.Text(), { "R_GetShaderByHandle: out of range hShader '999'", "RE_Finish" }));

    // Unregistered, the checked operations queue nothing.
    re->Shutdown(false);
    // Taken after the shutdown, so the comparison covers only the calls that follow, BeginFrame
    // and EndFrame included.
    int used = Used();
    re->BeginFrame();
    re->SetColor(gradient);
    re->DrawStretchPic(1, 2, 3, 4, 0, 0, 1, 1, 0);
    re->SetColorGrading(0, gradingHandle);
    re->TakeVideoFrame(1, 1, nullptr, nullptr, false);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(Used(), used);
}

// Follows one frame from queueing to execution, then a frame split by a sync, then the times that
// EndFrame hands out.
TEST_F(RenderFrame, OneFrameReachesTheBackEndInTheOrderQueued)
{
    const float red[4] { 1, 0, 0, 1 };
    EXPECT_EQ(Frame([&] {
        re->SetColor(red);
        re->DrawStretchPic(1, 2, 3, 4, 0, 0, 1, 1, 0);
        re->ScissorSet(5, 6, 7, 8);
    }),
        (std::vector<std::string> {
            "drawbuffer 0x405", "color 1 0 0 1", "pic 1 2 3 4 0 0 1 1 <default>", "scissor 5 6 7 8", "swap", "end" }));

    // The name is matched without regard to case: this gives 0x404, the front buffer, in place of
    // 0x405, the back buffer.
    Cvar_Set("r_drawBuffer", "gl_front");
    EXPECT_EQ(Frame([] { })[0], "drawbuffer 0x404");
    Cvar_Set("r_drawBuffer", "GL_BACK");

    // A sync in mid-frame issues what was queued as a list of its own, without the report.
    Cvar_Set("r_speeds", "1");
    CvarCapture capture;
    executed.clear();
    re->BeginFrame();
    re->SetColor(red);
    // Reaches R_IssuePendingRenderCommands through the callback given to GLimp, which closes the
    // list early and runs it before returning.
    R_SyncRenderThread();
    EXPECT_EQ(executed, (std::vector<std::string> { "drawbuffer 0x405", "color 1 0 0 1", "end" }));
    // The sync passes false for the counters, so the report waits for the frame's end.
    EXPECT_EQ(CountOccurrences(capture.Text(), " views "), 0u);
    re->DrawStretchPic(1, 2, 3, 4, 0, 0, 1, 1, 0);
    // A known value, so that the zero checked below comes from EndFrame and not from a time that
    // was never set.
    tr.frontEndMsec = 5;
    re->EndFrame(nullptr, nullptr);
    // The second list has no draw buffer command, because BeginFrame had queued it into the first.
    EXPECT_EQ(executed, (std::vector<std::string> { "drawbuffer 0x405", "color 1 0 0 1", "end",
                            "pic 1 2 3 4 0 0 1 1 <default>", "swap", "end" }));
    EXPECT_EQ(CountOccurrences(capture.Text(), " views "), 1u);
    Cvar_Set("r_speeds", "0");

    // Both times reset, whether asked for or not.
    EXPECT_EQ(tr.frontEndMsec, 0);
    EXPECT_EQ(backEnd.backEndMsec, 0);
    tr.frontEndMsec = 7;
    backEnd.backEndMsec = 3;
    // EndFrame never gives -1, so the checks show that both values were written.
    int front = -1;
    int back = -1;
    re->BeginFrame();
    re->EndFrame(&front, &back);
    // The front end's time is passed on as it stood. The back end's 3 is replaced by the measured
    // time when the list runs, so only its sign is certain.
    EXPECT_EQ(front, 7);
    EXPECT_GE(back, 0);
    EXPECT_EQ(tr.frontEndMsec, 0);
    EXPECT_EQ(backEnd.backEndMsec, 0);
}

struct WindowCallLog {
    std::vector<int> intervals;
    std::vector<bool> switches;
    std::vector<bool> borders;
    int restarts = 0;
};
// Global, so that the lambdas below can write to it without capturing anything.
WindowCallLog windowCalls;

// Changes one setting at a time and runs further frames: the first must apply the change and the
// later ones must leave it alone.
TEST_F(RenderFrame, FrameStepsApplyEachChangedSettingOnce)
{
    const std::vector<std::string> plain { "drawbuffer 0x405", "swap", "end" };
    // A changed setting first syncs the back end. Nothing is queued at that moment, so a list
    // holding only its end runs before the usual frame.
    const std::vector<std::string> synced { "end", "drawbuffer 0x405", "swap", "end" };

    Cvar_Set("r_measureOverdraw", "1");
    EXPECT_EQ(Frame([] { }), synced);
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    EXPECT_EQ(value, GL_ALWAYS);
    glGetIntegerv(GL_STENCIL_FAIL, &value);
    EXPECT_EQ(value, GL_KEEP);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value);
    EXPECT_EQ(value, GL_INCR);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    // Counting up whether the depth test passes or fails makes the stencil hold every fragment
    // drawn at a pixel, hidden ones included.
    EXPECT_EQ(value, GL_INCR);
    Cvar_Set("r_measureOverdraw", "0");
    // Turning the setting off is a change as well and syncs once; the frame after it is plain
    // again.
    EXPECT_EQ(Frame([] { }), synced);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(Frame([] { }), plain);

    Cvar_Set("r_textureMode", "GL_NEAREST");
    EXPECT_EQ(Frame([] { }), synced);
    EXPECT_EQ(GL_CurrentTextureMode(), "GL_NEAREST");
    EXPECT_EQ(Frame([] { }), plain);
    Cvar_Set("r_textureMode", "GL_LINEAR_MIPMAP_LINEAR");
    EXPECT_EQ(Frame([] { }), synced);

    {
        CvarCapture capture;
        Cvar_Set("r_checkGLErrors", "1");
        // An invalid value leaves GL_INVALID_ENUM pending in GL until something asks for it, which
        // the frame's error check then does.
        glEnable(0xffff);
        EXPECT_EQ(Frame([] { }), synced);
        EXPECT_NE(capture.Text().find("OpenGL error GL_INVALID_ENUM detected at"), std::string::npos)
            << capture.Text();
        Cvar_Set("r_checkGLErrors", "-1");
    }

    // From here on the frame steps call these functions, so no real window changes its mode or
    // border.
    auto& calls = Renderer::detail::WindowCalls();
    calls.setSwapInterval = [](int32_t interval) { windowCalls.intervals.push_back(interval); };
    calls.isFullscreen = [] { return true; };
    calls.switchFullscreen = [](bool fullscreen) {
        windowCalls.switches.push_back(fullscreen);
        // The refusal sets an SDL error text, which the warning checked below has to repeat.
        SDL_SetError("refused by the test");
        return false;
    };
    calls.setBordered = [](bool bordered) { windowCalls.borders.push_back(bordered); };
    // Counts restarts without performing one.
    Cmd_AddCommand("vid_restart", [] { ++windowCalls.restarts; });

    Cvar::SetValue("r_swapInterval", "2");
    (void)Frame([] { });
    (void)Frame([] { });
    // Two frames ran after the change, but the interval was set once.
    EXPECT_EQ(windowCalls.intervals, std::vector<int> { 2 });

    CvarCapture capture;
    Cvar::SetValue("r_fullscreen", "off");
    (void)Frame([] { });
    (void)Frame([] { });
    // The window still says it is full-screen after the refused switch, yet the second frame does
    // not try again.
    EXPECT_EQ(windowCalls.switches, std::vector<bool> { false });
    EXPECT_TRUE(LinesInOrder(
        capture.Text(), { "SDL_SetWindowFullscreen failed: refused by the test", "Trying vid_restart" }));
    // The restart was only put into the command buffer by the frame; it runs when the buffer is
    // executed.
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(windowCalls.restarts, 1);
    Cvar::SetValue("r_fullscreen", "on");
    (void)Frame([] { });
    // The setting changed, but the window already reports the wanted state, so no second switch is
    // asked for.
    EXPECT_EQ(windowCalls.switches.size(), 1u) << "the window is already full-screen";

    Cvar::SetValue("r_noBorder", "on");
    (void)Frame([] { });
    (void)Frame([] { });
    // The setting names the absence of a border and the call its presence, so "on" passes false.
    EXPECT_EQ(windowCalls.borders, std::vector<bool> { false });
    Cvar::SetValue("r_noBorder", "off");
    (void)Frame([] { });
    EXPECT_EQ(windowCalls.borders, (std::vector<bool> { false, true }));
    Cmd_RemoveCommand("vid_restart");
    Cvar::SetValue("r_swapInterval", "0");

    // Results reach only the tests still in use with the values they were issued with.
    for (int slot : { 3, 5 }) {
        tr.visTestInUse[slot] = true;
        // Tests 3 and 5 wait for results with the same position and values; test 4 is not in use.
        tr.visTests[slot] = { { 1, 2, 3 }, 4, 5, 0 };
    }
    renderFrameData_t& frame = *backEndData.frame[tr.smpFrame];
    // Only this result can be accepted. The second names test 4, the third differs in its last
    // value, 9 against 5, and the fourth in its position, 3.5 against 3.
    frame.visTestResults[0] = { 3, { 1, 2, 3 }, 4, 5, 0.75f };
    frame.visTestResults[1] = { 4, { 1, 2, 3 }, 4, 5, 0.5f };
    frame.visTestResults[2] = { 5, { 1, 2, 3 }, 4, 9, 0.25f };
    frame.visTestResults[3] = { 5, { 1, 2, 3.5f }, 4, 5, 0.25f };
    frame.numVisTestResults = 4;
    (void)Frame([] { });
    EXPECT_EQ(tr.visTests[3].lastResult, 0.75f);
    EXPECT_EQ(tr.visTests[4].lastResult, 0.0f);
    EXPECT_EQ(tr.visTests[5].lastResult, 0.0f);
    // The results are used up by the frame, so they cannot be applied again when the record is
    // next filled.
    EXPECT_EQ(frame.numVisTestResults, 0);
}

// The front end only queues the overdraw set-up; the stencil state changes when the back end
// executes the frame's list.
TEST_F(RenderFrame, TheOverdrawSetUpWaitsForTheBackEnd)
{
    // Without this starting state the checks after BeginFrame would prove nothing.
    ASSERT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    Cvar_Set("r_measureOverdraw", "1");
    re->BeginFrame();
    // BeginFrame has seen the change but only queued it; EndFrame issues the list that applies it.
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    re->EndFrame(nullptr, nullptr);
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));

    Cvar_Set("r_measureOverdraw", "0");
    re->BeginFrame();
    // Switching off waits in the same way, so the old state lasts until the list runs.
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    re->EndFrame(nullptr, nullptr);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
}

TEST_F(RenderFrame, SkippingTheBackEndDiscardsTheListsAndTheRecordsStillAlternate)
{
    Cvar_Set("r_skipBackEnd", "1");
    EXPECT_TRUE(Frame([&] { re->SetColor(nullptr); }).empty());
    // The fill mark goes back before r_skipBackEnd is looked at, so a skipped list does not pile
    // up with the next.
    EXPECT_EQ(Used(), 0);

    // The render thread starts with a new window.
    Cvar_Set("r_smp", "1");
    // Passing true gives up the window as well; Restart alone would keep it, since it shuts down
    // with false.
    re->Shutdown(true);
    Restart();
    ASSERT_TRUE(GLimp_Config().smpActive);
    // The second record exists only with r_smp, and the alternation below needs both.
    ASSERT_NE(backEndData.frame[1], nullptr);
    int first = tr.smpFrame;
    EXPECT_TRUE(Frame([&] { re->SetColor(nullptr); }).empty());
    // The front end moves to the other record at the end of each frame even though nothing was
    // executed.
    EXPECT_EQ(tr.smpFrame, 1 - first);
    EXPECT_TRUE(Frame([&] { re->SetColor(nullptr); }).empty());
    EXPECT_EQ(tr.smpFrame, first);
    // Both records have been filled and issued by now, so both must be empty.
    EXPECT_EQ(backEndData.frame[0]->commands.used, 0);
    EXPECT_EQ(backEndData.frame[1]->commands.used, 0);
    Cvar_Reset("r_smp");
    Cvar_Set("r_skipBackEnd", "0");
}

// Runs one frame for each r_speeds mode and compares the log; modes 9 and 11 have no report and
// must stay silent.
TEST_F(RenderFrame, SpeedsPrintTheLinesOfTheirModeOnceAFrameAndClearTheCounters)
{
    struct Case {
        int mode;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { 1,
            { "0 views 0 portals 0 batches 0 surfs 0 leafs 0 verts 3 tris", "0 lights 0 bout 0 pvsout 0 interactions",
                "0 draws 0 vbos 0 ibos 0 verts 10 tris", "0 multidraws 0 primitives 2 tris" } },
        { 2, { "(gen) 0 pin", "(mdv) 0 sin", "(md5) 0 bin" } },
        { 3, { "viewcluster: -1" } },
        { 4, { "dlight srf:0 culled:0", "dlights:0 interactions:0" } },
        { 5, { "omni pyramid tests:0 bin:0 bclip:0 bout:0" } },
        { 6, { "fog srf:0 batches:0" } },
        { 7, { "flare adds:0 tests:0 renders:0" } },
        { 8, { "forward shading times: ambient:0 lighting:0" } },
        { 9, {} },
        { 10, { "zNear: 4 zFar: 1000" } },
        { 11, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Cvar_Set("r_speeds", std::to_string(c.mode).c_str());
        // Three indexes make a triangle: 9 give the 3 tris of the first line, 30 the 10 of the
        // draws, and 6 the 2 of the multidraws.
        tr.pc.indexes = 9;
        tr.pc.zNear = 4;
        tr.pc.zFar = 1000;
        backEnd.pc.indexes = 30;
        backEnd.pc.multiDrawIndexes = 6;
        // Created anew for each mode, after the setting is changed, so the text holds this frame's
        // output alone.
        CvarCapture capture;
        (void)Frame([] { });
        std::string text = capture.Text();
        EXPECT_TRUE(LinesInOrder(text, c.lines));
        // Found in order above; counted here, so a report printed twice in a frame would fail.
        for (const std::string& line : c.lines)
            EXPECT_EQ(CountOccurrences(text, line), 1u) << line;
        if (c.lines.empty()) {
            EXPECT_EQ(text, "");
        }
        // Holds for the silent modes too: the counters are cleared whether or not anything was
        // printed.
        EXPECT_EQ(tr.pc.indexes, 0);
        EXPECT_EQ(backEnd.pc.indexes, 0);
    }
    Cvar_Set("r_speeds", "0");
}

} // namespace
