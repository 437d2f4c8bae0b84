#include <gtest/gtest.h>

#include <string>

#include "engine/client/Client.h"
#include "engine/client/InputStart.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/sys/GLimp.h"

namespace {

// Under the test command's display: the renderer is reached through its table, its input is
// the client's, and a start while it runs does nothing.
TEST(RendererStart, TheClientStartsAndStopsTheRendererThroughItsTable)
{
    Hunk_Init(64);
    CvarCapture capture;
    CL_StartRenderer();
    ASSERT_TRUE(CL_RendererStarted());
    ASSERT_NE(GLimp_Window(), nullptr);
    EXPECT_EQ(IN_Window(), GLimp_Window());
    EXPECT_NE(CL_Renderer().Shutdown, nullptr);
    EXPECT_GT(CL_GLConfig().vidWidth, 0);
    EXPECT_EQ(CL_GLConfig().vidHeight, GLimp_Config().vidHeight);
    EXPECT_EQ(CL_GLConfig2().allExtensions, GLimp_Config2().allExtensions);
    EXPECT_TRUE(Cmd::CommandExists("gfxinfo"));
    EXPECT_TRUE(Cmd::CommandExists("listModes"));
    EXPECT_TRUE(LinesInOrder(capture.Text(), { "Calling GetRefAPI…", "GL_RENDERER: llvmpipe" }));

    CL_StartRenderer();
    EXPECT_EQ(CountOccurrences(capture.Text(), "GL_RENDERER: llvmpipe"), 1u);

    // The window kept: started again on the same window.
    SDL_Window* window = GLimp_Window();
    CL_ShutdownRenderer(false);
    EXPECT_FALSE(CL_RendererStarted());
    EXPECT_EQ(CL_Renderer().BeginRegistration, nullptr);
    EXPECT_EQ(GLimp_Window(), window);
    Hunk_Clear();
    CL_StartRenderer();
    EXPECT_EQ(GLimp_Window(), window);
    EXPECT_EQ(CountOccurrences(capture.Text(), "GL_RENDERER: llvmpipe"), 2u);

    CL_ShutdownRenderer(true);
    EXPECT_EQ(GLimp_Window(), nullptr);
    EXPECT_EQ(IN_Window(), nullptr);
    EXPECT_FALSE(Cmd::CommandExists("gfxinfo"));
    CL_ShutdownRenderer(true);
    Hunk_Shutdown();
}

} // namespace
