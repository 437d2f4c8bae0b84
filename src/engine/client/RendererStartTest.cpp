#include <gtest/gtest.h>

#include <string>

#include "engine/client/Client.h"
#include "engine/client/InputStart.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/sys/GLimp.h"

namespace {

// Under the test command's display: the client's input is started for the renderer's
// window, and "gfxinfo" exists and is printed once at the end of each start.
TEST(RendererStart, TheInputGetsTheWindowAndGfxinfoEndsEachStart)
{
    CvarCapture capture;
    CL_StartRenderer();
    ASSERT_NE(GLimp_Window(), nullptr);
    EXPECT_EQ(IN_Window(), GLimp_Window());
    EXPECT_TRUE(Cmd::CommandExists("gfxinfo"));
    EXPECT_EQ(CountOccurrences(capture.Text(), "GL_RENDERER: llvmpipe"), 1u) << capture.Text();

    // The window kept: started again, printed again, the same window.
    SDL_Window* window = GLimp_Window();
    CL_StartRenderer();
    EXPECT_EQ(GLimp_Window(), window);
    EXPECT_EQ(CountOccurrences(capture.Text(), "GL_RENDERER: llvmpipe"), 2u);
    GLimp_DestroyWindow();
}

} // namespace
