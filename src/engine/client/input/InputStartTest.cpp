#include "engine/client/input/InputStart.h"

#include <SDL.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/client/input/MouseMode.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/testing/InputEvents.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr const char* kInputStart = "------- Input Initialization -------";

TEST(InputStart, BeforeVideoItIsFatal)
{
    EXPECT_EXIT(
        {
            IN_Init(nullptr);
            std::exit(0);
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); },
        "IN_Init called before SDL_Init\\( SDL_INIT_VIDEO \\)");
}

// A joystick asked for that is not there leaves the input running without one.
TEST(InputStart, WithoutADeviceTheJoystickSubsystemStartsAndNothingOpens)
{
    CvarCapture capture;
    Cvar::SetValue("in_joystick", "1");
    Cvar::SetValue("logs.level.default", "debug");
    {
        InputTest::InputWindow window;
        EXPECT_EQ(IN_Window(), window.Get());
        EXPECT_TRUE(SDL_WasInit(SDL_INIT_JOYSTICK));
        EXPECT_TRUE(LinesInOrder(capture.Text(),
            {kInputStart, "Calling SDL_Init(SDL_INIT_JOYSTICK)...", "SDL_Init(SDL_INIT_JOYSTICK) passed.",
                "0 possible joysticks", "No joystick opened: ", "------------------------------------"}));
        EXPECT_EQ(capture.Text().find("Joystick 0 opened"), std::string::npos);
    }
    Cvar::SetValue("logs.level.default", "notice");
    Cvar::SetValue("in_joystick", "0");
    EXPECT_EQ(IN_Window(), nullptr);
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_JOYSTICK)) << "the stop left the joystick subsystem running";
}

// The frame limiter reads the window's state from the start on; the minimised flag is SDL's
// bit as it stands.
TEST(InputStart, TheStartReadsTheWindowsFocusAndMinimisedState)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("vexmor input", 0, 0, 320, 240, 0);
    ASSERT_NE(window, nullptr);
    // Another client takes the window off the screen, as a window manager minimising it does.
    // The window is this process's only one; SDL must have seen it mapped first.
    SDL_Delay(100);
    SDL_PumpEvents();
    int status = -1;
    const std::string id
        = FS::Test::RunCommand("xdotool search --pid " + std::to_string(getpid()) + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0) << id;
    const std::string output
        = FS::Test::RunCommand("xdotool windowunmap " + id.substr(0, id.find('\n')) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(InputTest::WaitForWindowFlags(window, SDL_WINDOW_MINIMIZED)) << output;
    Cvar_Set("com_minimized", "0");
    Cvar_Set("com_unfocused", "0");
    IN_Init(window);
    EXPECT_STREQ(Cvar_VariableString("com_minimized"), "64");
    EXPECT_STREQ(Cvar_VariableString("com_unfocused"), "1");
    IN_Shutdown();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The renderer starts the input on every window it makes; the input's own restart keeps the
// window.
TEST(InputStart, VidRestartAndTheInputsRestartStartItOnTheRightWindow)
{
    Hunk_Init(64);
    Cvar_Get("cl_running", "0", Cvar::ReadOnly);
    Cvar::SetValueForce("cl_running", "1");
    CvarCapture capture;
    Cvar::SetValue("logs.level.default", "debug");
    CL_StartRenderer();
    ASSERT_TRUE(CL_RendererStarted());
    EXPECT_EQ(IN_Window(), GLimp_Window());
    EXPECT_EQ(CountOccurrences(capture.Text(), kInputStart), 1u);

    CL_VidRestartCmd();
    ASSERT_NE(GLimp_Window(), nullptr);
    EXPECT_EQ(IN_Window(), GLimp_Window());
    EXPECT_EQ(CountOccurrences(capture.Text(), kInputStart), 2u);

    SDL_Window* window = IN_Window();
    IN_Reinit();
    EXPECT_EQ(IN_Window(), window);
    EXPECT_EQ(IN_MouseMode(), 2);
    EXPECT_EQ(CountOccurrences(capture.Text(), kInputStart), 3u);
    Cvar::SetValue("logs.level.default", "notice");

    CL_ShutdownRenderer(true);
    EXPECT_EQ(IN_Window(), nullptr);
    IN_Reinit();
    EXPECT_EQ(CountOccurrences(capture.Text(), kInputStart), 3u) << "started again without a window";
    Hunk_Shutdown();
}

} // namespace
