/*
 * Runs the renderer's start and shutdown against a real SDL window and GL context, and checks what
 * each leaves behind. The fixture replaces the GLSL steps with counters, while the client's side
 * is recorded in importLog. Each test calls Begin itself, then drives the renderer through the
 * export table and compares globals, log text, counters and X windows. The cases cover a full
 * start, both kinds of shutdown, a shutdown without a start, a failing FreeType and the lazy
 * program build.
 */
#include <SDL.h>
#include <gtest/gtest.h>
// After gtest: Xlib's macros would rename its types.
#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef Success

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/detail/FreeTypeStart.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/detail/RendererInit.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/XWindowTree.h"

namespace {

// The X window of the renderer's SDL window.
unsigned long XWindowId()
{
    // SDL wants the caller's version in the struct before the query, to know which layout it may
    // fill.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(GLimp_Window(), &info)) << SDL_GetError();
    return info.info.x11.window;
}

// The display's window tree as xwininfo lists it; empty when it cannot be had.
std::string WindowTree()
{
    // A missing tree is recorded as a failure but yields an empty string, so the test goes on
    // instead of reading an empty optional.
    std::optional<std::string> tree = SysTest::XWindowTree();
    EXPECT_TRUE(tree.has_value());
    return tree.value_or("");
}

// Each test is a process of its own under the test command's display (llvmpipe).
class RendererLifecycle : public Renderer::Test::StartedRenderer {
protected:
    RendererLifecycle()
        : Renderer::Test::StartedRenderer({.registration = Renderer::Test::Registration::ByTheTest})
    {
    }

    // The levels are lowered because the banners the tests look for are written with Debug. The
    // counters must be in place before the base sets up, so that no later step reaches the real
    // GLSL functions.
    void SetUp() override
    {
        Cvar::SetValue("logs.level.default", "debug");
        Cvar::SetValue("logs.level.glconfig", "debug");
        auto& calls = Renderer::detail::StartCalls();
        calls.initGPUShaders = [] { ++importLog.glslStarts; };
        calls.shutdownGPUShaders = [] { ++importLog.glslStops; };
        calls.buildQueuedPrograms = [] { ++importLog.programBuilds; };
        Renderer::Test::StartedRenderer::SetUp();
    }

    // The base goes first, so any shutdown it performs still meets the counters. Afterwards the
    // real calls return, including the FreeType one that a single test replaces.
    void TearDown() override
    {
        Renderer::Test::StartedRenderer::TearDown();
        Renderer::detail::StartCalls() = {};
        Renderer::detail::FreeTypeInitCall() = FT_Init_FreeType;
    }
};

TEST_F(RendererLifecycle, BeginRegistrationStartsInOrderAndHandsOverBothRecords)
{
    CvarCapture capture;
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(tr.registered);

    EXPECT_GT(config.vidWidth, 0);
    EXPECT_EQ(config.vidWidth, GLimp_Config().vidWidth);
    EXPECT_STREQ(config.rendererText, GLimp_Config().rendererText);
    EXPECT_NE(config2.allExtensions, "");
    EXPECT_EQ(config2.allExtensions, GLimp_Config2().allExtensions);
    EXPECT_EQ(config2.usedExtensions, GLimp_Config2().usedExtensions);
    EXPECT_EQ(config2.missingExtensions, GLimp_Config2().missingExtensions);
    EXPECT_EQ(config2.glslVersion, GLimp_Config2().glslVersion);
    // The client's strings are its own copies.
    std::string used = config2.usedExtensions;
    // Changing the renderer's own record after the handover shows that the client's strings do not
    // follow it.
    GLimp_Config2().allExtensions += " GL_later_change";
    GLimp_Config2().usedExtensions.clear();
    GLimp_Config2().missingExtensions = "changed";
    EXPECT_EQ(config2.allExtensions.find("GL_later_change"), std::string::npos);
    EXPECT_EQ(config2.usedExtensions, used);
    EXPECT_NE(config2.missingExtensions, "changed");

    std::vector<std::string> expected(
        Renderer::detail::kCommandNames.begin(), Renderer::detail::kCommandNames.end());
    // Compared as whole lists, so a missing command, an extra one or a changed order fails.
    EXPECT_EQ(importLog.added, expected);
    for (const std::string& name : expected)
        EXPECT_TRUE(Cmd::CommandExists(name)) << name;

    std::string text = capture.Text();
    const std::vector<std::string> banners { "----- R_Init -----", "------- R_InitImages -------",
        "------- R_InitFBOs -------", "------- R_InitVBOs -------", "----- CreateInternalShaders -----",
        "----- CreateExternalShaders -----", "GL_RENDERER: ", "----- finished R_Init -----" };
    EXPECT_TRUE(LinesInOrder(text, banners));
    // Exactly one of each banner: a subsystem started twice would still pass the order check
    // above.
    for (const std::string& banner : banners)
        EXPECT_EQ(CountOccurrences(text, banner), 1u) << banner;

    // The registration's own end: clusters unknown, every flare free.
    for (int cluster : tr.visClusters)
        EXPECT_EQ(cluster, -1);
    // Walking the list proves that the links reach every flare, which a look at the head alone
    // would not.
    int freeFlares = 0;
    for (flare_t* flare = tr.flareFreeList; flare; flare = flare->next)
        ++freeFlares;
    EXPECT_EQ(freeFlares, kMaxFlares);
    EXPECT_EQ(tr.activeFlares, nullptr);
    // The second name of a high slot is checked to show that the loop got that far and made both
    // queries.
    EXPECT_NE(backEnd.visTestQueries[255].query[1], 0u);
    EXPECT_NE(R_FreeTypeLibrary(), nullptr);
}

TEST_F(RendererLifecycle, FrameRecordsFollowSmpAndHoldThePolygonArrays)
{
    // The settings must exist before they are given values, and this happens ahead of the start
    // that would register them.
    R_RegisterSettings();
    Cvar_Set("r_maxpolys", "600");
    Cvar_Set("r_maxpolyverts", "3000");
    for (const char* smp : { "0", "1" }) {
        SCOPED_TRACE(smp);
        Cvar_Set("r_smp", smp);
        // Both ends of the hunk are summed, so the check does not depend on the end an allocation
        // was taken from.
        int64_t before = Hunk_Usage().low.permanent + Hunk_Usage().high.permanent;
        ASSERT_TRUE(Begin());
        int records = smp[0] == '1' ? 2 : 1;
        ASSERT_NE(backEndData.frame[0], nullptr);
        EXPECT_EQ(backEndData.frame[1] != nullptr, records == 2);
        size_t arrays = 600 * sizeof(srfPoly_t) + 3000 * sizeof(polyVert_t) + 3000 * sizeof(int);
        int64_t after = Hunk_Usage().low.permanent + Hunk_Usage().high.permanent;
        // Only a lower bound, since the start takes other hunk memory too. With r_smp 1 the
        // expected amount doubles, for two records with their arrays.
        EXPECT_GE(after - before, static_cast<int64_t>(records * (sizeof(renderFrameData_t) + arrays)));
        for (int i = 0; i < records; ++i) {
            renderFrameData_t* frame = backEndData.frame[i];
            // The far ends are usable: the sanitizer build checks them.
            frame->polys[599].numVerts = 1;
            frame->polyVerts[2999].xyz[0] = 1.0f;
            frame->polyIndexes[2999] = 1;
            frame->commands.cmds[kMaxRenderCommands - 1] = 1;
        }
        // The renderer stops before the hunk is cleared, because the frame records lie in it. The
        // second round then starts from an empty hunk but in the same window.
        re->Shutdown(false);
        Hunk_Clear();
    }
    for (const char* name : { "r_smp", "r_maxpolys", "r_maxpolyverts" })
        Cvar_Reset(name);
}

TEST_F(RendererLifecycle, ShutdownKeepingTheWindowLetsTheNextStartReuseIt)
{
    ASSERT_TRUE(Begin());
    // Noted before the shutdown, to tell later whether the window was kept or silently replaced by
    // a new one.
    unsigned long window = XWindowId();
    ASSERT_EQ(importLog.inputWindows.size(), 1u);

    CvarCapture capture;
    re->Shutdown(false);
    EXPECT_TRUE(LinesInOrder(capture.Text(),
        { "RE_Shutdown( destroyWindow = 0 )", "------- R_ShutdownImages -------", "------- R_ShutdownVBOs -------",
            "------- R_ShutdownFBOs -------" }));
    EXPECT_FALSE(tr.registered);
    for (std::string_view name : Renderer::detail::kCommandNames)
        EXPECT_FALSE(Cmd::CommandExists(std::string(name))) << name;
    EXPECT_EQ(R_FreeTypeLibrary(), nullptr);
    ASSERT_NE(GLimp_Window(), nullptr);
    // With the window kept, neither the input nor the GLSL programs may be stopped yet.
    EXPECT_EQ(importLog.inputStops, 0);
    EXPECT_EQ(importLog.glslStops, 0);
    EXPECT_EQ(CountOccurrences(capture.Text(), "Shutting down OpenGL subsystem"), 0u);

    // The kept-window start: the GLSL programs again, no new window, no new input start.
    ASSERT_TRUE(Begin());
    EXPECT_EQ(XWindowId(), window);
    EXPECT_EQ(importLog.inputWindows.size(), 1u);
    // The stop is counted during the second start, not in the shutdown, where it was still 0.
    // Together with two starts this shows that the old programs are dropped just before new ones
    // are made.
    EXPECT_EQ(importLog.glslStops, 1);
    EXPECT_EQ(importLog.glslStarts, 2);
    EXPECT_TRUE(tr.registered);
}

TEST_F(RendererLifecycle, ShutdownWithTheWindowLeavesNothingAndTwiceChangesNothing)
{
    ASSERT_TRUE(Begin());
    // Other tests' windows may share the display: this one is known by its id.
    std::string window = Str::Format("0x%lx \"Tallowmere\"", XWindowId());
    // Confirms that the window can be found at all; otherwise its absence after the shutdown would
    // prove nothing.
    ASSERT_NE(WindowTree().find(window), std::string::npos) << window << "\n" << WindowTree();

    CvarCapture capture;
    re->Shutdown(true);
    std::string text = capture.Text();
    EXPECT_TRUE(LinesInOrder(text, { "RE_Shutdown( destroyWindow = 1 )", "Shutting down OpenGL subsystem" }));
    EXPECT_EQ(importLog.glslStops, 1);
    EXPECT_EQ(importLog.inputStops, 1);
    EXPECT_EQ(GLimp_Window(), nullptr);
    EXPECT_EQ(WindowTree().find(window), std::string::npos) << WindowTree();
    // SDL returns the subsystems of the mask that are running, so 0 means video has been quit.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(GLimp_Config().vidWidth, 0);
    EXPECT_EQ(GLimp_Config2().allExtensions, "");
    EXPECT_TRUE(glState.currenttextures.empty());
    // The value of a freshly made state record, which shows that glState was reset and not merely
    // emptied of textures.
    EXPECT_EQ(glState.faceCulling, -1);
    EXPECT_FALSE(tr.registered);

    // The second call finds tr.registered false and the window gone, and must get through the
    // destroying branch again without harm.
    re->Shutdown(true);
    EXPECT_EQ(GLimp_Window(), nullptr);
    EXPECT_FALSE(tr.registered);
    EXPECT_EQ(GLimp_Config().vidWidth, 0);
}

TEST_F(RendererLifecycle, ShutdownOfARendererThatNeverStartedIsHarmless)
{
    CvarCapture capture;
    re->Shutdown(false);
    re->Shutdown(true);
    re->Shutdown(true);
    // Each call with true logs its line, even when there is nothing to stop; the first call logs a
    // 0 and is not counted.
    EXPECT_EQ(CountOccurrences(capture.Text(), "RE_Shutdown( destroyWindow = 1 )"), 2u);
    EXPECT_EQ(GLimp_Window(), nullptr);
    EXPECT_FALSE(tr.registered);
}

TEST_F(RendererLifecycle, AFreeTypeThatFailsOnlyWarns)
{
    Renderer::detail::FreeTypeInitCall() = [](FT_Library*) -> FT_Error { return FT_Err_Out_Of_Memory; };
    CvarCapture capture;
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(tr.registered);
    EXPECT_EQ(R_FreeTypeLibrary(), nullptr);
    // The finishing banner after the warning shows that the start went on to its end.
    EXPECT_TRUE(LinesInOrder(
        capture.Text(), { "R_InitFreeType: Unable to initialize FreeType.", "----- finished R_Init -----" }));
}

TEST_F(RendererLifecycle, EndRegistrationBuildsTheQueueOnlyForLazyShaders1)
{
    ASSERT_TRUE(Begin());
    // The second number is the running total, not the builds of that round: 0 adds nothing, 1 adds
    // one, and 2 leaves the total at 1.
    for (auto [lazy, builds] : { std::pair { "0", 0 }, { "1", 1 }, { "2", 1 } }) {
        SCOPED_TRACE(lazy);
        Cvar::SetValue("r_lazyShaders", lazy);
        // Latched so that the new value counts for the EndRegistration call below without another
        // start.
        Cvar::Latch(r_lazyShaders);
        re->EndRegistration();
        EXPECT_EQ(importLog.programBuilds, builds);
    }
    Cvar_Reset("r_lazyShaders");
}

} // namespace
