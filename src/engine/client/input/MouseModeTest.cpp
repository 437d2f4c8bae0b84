/*
 * Tests mouse mode changes against both the mode the engine reports and what a separate process
 * sees of the pointer. One test needs SDL's video to be off. The two that need a window pass the
 * name of a second test to RunUnderOwnDisplay; gtest's DISABLED_ prefix keeps those second tests
 * out of a plain run. They focus a window, request modes in a set order and compare the results
 * with the lines printed by the peer script.
 */
#include "engine/client/input/MouseMode.h"

#include <SDL.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/client/testing/InputEvents.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/filesystem/testing/PakTestTools.h"

namespace {

using InputTest::InputWindow;

// What another client of the display sees of the pointer: "grab …", "cursor W H OPAQUE" and
// "pointer X Y" lines.
std::string PointerSeenByAnotherClient()
{
    int status = -1;
    // Error output is merged into the text, so when the script fails, the status check below
    // prints its reason.
    std::string seen = FS::Test::RunCommand(FS::Test::Quote(VEXMOR_SYSTEM_PYTHON) + " "
            + FS::Test::Quote(VEXMOR_SOURCE_DIR "/src/engine/client/testdata/x_pointer_peer.py") + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << seen;
    return seen;
}

// The grab result is the first line of the output. Without a line break find gives npos and the
// whole text comes back.
std::string Grab(const std::string& seen)
{
    return seen.substr(0, seen.find('\n'));
}

// Expects one exact cursor, 16 by 16 with an opaque count of 176, so a display with another
// default cursor would fail here.
bool CursorShown(const std::string& seen)
{
    return seen.find("cursor 16 16 176\n") != std::string::npos;
}

// A hidden cursor is seen as a 1 by 1 image with nothing opaque, not as a missing cursor line.
bool CursorHidden(const std::string& seen)
{
    return seen.find("cursor 1 1 0\n") != std::string::npos;
}

// Without SDL's video no mode can be applied.
TEST(MouseMode, WithoutVideoNoModeIsApplied)
{
    // Holds only while nothing earlier in this process has left SDL's video running.
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    CvarCapture capture;
    // The refusal is logged at debug level, so the level is raised just for the call.
    Cvar::SetValue("logs.level.client.mouse", "debug");
    IN_ChangeMouseMode(0);
    Cvar::SetValue("logs.level.client.mouse", "notice");
    EXPECT_EQ(IN_MouseMode(), 2);
    EXPECT_NE(capture.Text().find("Mouse mode: mode 0 not allowed now"), std::string::npos) << capture.Text();
}

TEST(MouseMode, ModesFollowTheirStepsOnADisplayOfTheirOwn)
{
    InputTest::RunUnderOwnDisplay("MouseModeOwnDisplay.DISABLED_ModesFollowTheirSteps");
}

// The rows run in order on one window, each from the state the one before left. The grab
// and the cursor are checked from another client of the display.
TEST(MouseModeOwnDisplay, DISABLED_ModesFollowTheirSteps)
{
    InputWindow window;
    ASSERT_NE(window.Get(), nullptr);
    SDL_SetWindowInputFocus(window.Get());
    ASSERT_TRUE(InputTest::WaitForWindowFlags(window.Get(), SDL_WINDOW_INPUT_FOCUS));
    SDL_Window* other = SDL_CreateWindow("vexmor other", 400, 0, 100, 100, 0);
    ASSERT_NE(other, nullptr);
    // The second window may have taken the focus when it was created, so it is given back before
    // the rows start.
    SDL_SetWindowInputFocus(window.Get());
    ASSERT_TRUE(InputTest::WaitForWindowFlags(window.Get(), SDL_WINDOW_INPUT_FOCUS));
    Cvar::SetValue("logs.level.client.mouse", "debug");
    // Rows repeat messages, "changing to 2" in three of them, and each must appear in its own
    // row's capture.
    Cvar::SetValue("logs.suppression.enabled", "off");

    struct Row {
        const char* what;
        int request;
        bool nograb;
        bool focused;
        int mode;
        const char* log;
        const char* secondLog;
    };
    // The mode column is the mode after the request. In "relative without grab" the request for 0
    // becomes 2, which is already in force, so no change is logged; the out-of-range rows keep
    // mode 1 and log two lines. Moving or removing a row changes what the next one starts from.
    const Row rows[] = {
        {"the start's mode again", 2, false, true, 2, "Mouse mode: already in mode 2", nullptr},
        {"relative", 0, false, true, 0, "Mouse mode: changing to 0", nullptr},
        {"relative again", 0, false, true, 0, "Mouse mode: already in mode 0", nullptr},
        {"hidden cursor", 1, false, true, 1, "Mouse mode: changing to 1", nullptr},
        {"above 2", 3, false, true, 1, "Invalid mouse mode requested", "Mouse mode: mode 3 not allowed now"},
        {"negative", -1, false, true, 1, "Invalid mouse mode requested", "Mouse mode: mode -1 not allowed now"},
        {"system cursor", 2, false, true, 2, "Mouse mode: changing to 2", nullptr},
        {"relative without grab", 0, true, true, 2, "Mouse mode: already in mode 2", nullptr},
        {"hidden cursor without grab", 1, true, true, 1, "Mouse mode: changing to 1", nullptr},
        {"system cursor unfocused", 2, false, false, 2, "Mouse mode: changing to 2", nullptr},
        {"relative unfocused", 0, false, false, 2, "Mouse mode: mode 0 not allowed now", nullptr},
        {"hidden cursor unfocused", 1, false, false, 2, "Mouse mode: mode 1 not allowed now", nullptr},
        {"relative focused again", 0, false, true, 0, "Mouse mode: changing to 0", nullptr},
        {"back to the system cursor", 2, false, true, 2, "Mouse mode: changing to 2", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Cvar::SetValue("in_nograb", row.nograb ? "1" : "0");
        // Focus really moves between the two windows, and the wait matters because modes 0 and 1
        // are refused until SDL reports the focus.
        SDL_SetWindowInputFocus(row.focused ? window.Get() : other);
        ASSERT_TRUE(InputTest::WaitForWindowFlags(row.focused ? window.Get() : other, SDL_WINDOW_INPUT_FOCUS));
        // A new capture for each row keeps an earlier row's message from satisfying this one.
        CvarCapture capture;
        IN_ChangeMouseMode(row.request);
        EXPECT_EQ(IN_MouseMode(), row.mode);
        EXPECT_NE(capture.Text().find(row.log), std::string::npos) << capture.Text();
        if (row.secondLog) {
            EXPECT_NE(capture.Text().find(row.secondLog), std::string::npos) << capture.Text();
        }

        SDL_PumpEvents();
        const std::string seen = PointerSeenByAnotherClient();
        // In mode 0 this process holds the grab, so the peer's own attempt fails; in the other
        // modes it succeeds.
        EXPECT_EQ(Grab(seen), row.mode == 0 ? "grab AlreadyGrabbed" : "grab Success") << seen;
        EXPECT_TRUE(row.mode == 2 ? CursorShown(seen) : CursorHidden(seen)) << seen;
    }
    SDL_DestroyWindow(other);
}

// Relative motion leaves the pointer wherever SDL kept it: leaving it puts the pointer back in
// the middle of the window, where the player looks.
TEST(MouseMode, LeavingRelativeModeCentresThePointerOnADisplayOfTheirOwn)
{
    InputTest::RunUnderOwnDisplay("MouseModeOwnDisplay.DISABLED_LeavingRelativeModeCentresThePointer");
}

TEST(MouseModeOwnDisplay, DISABLED_LeavingRelativeModeCentresThePointer)
{
    InputWindow window;
    ASSERT_NE(window.Get(), nullptr);
    SDL_SetWindowInputFocus(window.Get());
    ASSERT_TRUE(InputTest::WaitForWindowFlags(window.Get(), SDL_WINDOW_INPUT_FOCUS));
    // Mode 1 is entered from 2 here, and only leaving mode 0 centres the pointer, so this position
    // must survive. The line break in the search keeps "5 7" from matching "5 70".
    SDL_WarpMouseGlobal(5, 7);
    IN_ChangeMouseMode(1);
    ASSERT_EQ(IN_MouseMode(), 1);
    SDL_PumpEvents();
    EXPECT_NE(PointerSeenByAnotherClient().find("pointer 5 7\n"), std::string::npos)
        << "mode 1 from 2 moved the pointer";

    // Both ways out of relative mode are tried; the second pass enters it from mode 1.
    for (int to : {1, 2}) {
        SCOPED_TRACE(to);
        IN_ChangeMouseMode(0);
        ASSERT_EQ(IN_MouseMode(), 0);
        SDL_WarpMouseGlobal(300, 200);
        IN_ChangeMouseMode(to);
        ASSERT_EQ(IN_MouseMode(), to);
        SDL_PumpEvents();
        int x = 0;
        int y = 0;
        SDL_GetWindowPosition(window.Get(), &x, &y);
        // The offsets are half of a 320 by 240 window: with its corner at 10, 20 the pointer must
        // be at 170, 140.
        const std::string centre = "pointer " + std::to_string(x + 160) + " " + std::to_string(y + 120) + "\n";
        EXPECT_NE(PointerSeenByAnotherClient().find(centre), std::string::npos) << centre;
    }
}

} // namespace
