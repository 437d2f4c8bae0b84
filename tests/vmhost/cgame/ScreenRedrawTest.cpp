// The rules of a screen redraw, read from the commands the renderer's back end executed and
// the messages the test cgame logged, under the test command's display.

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/cgame/StartCGame.h"
#include "tests/vmhost/game/CGame.h"

namespace {

using Client::ConnState;
using Renderer::Test::NullBackEnd;

// What one redraw did: the pictures the back end drew, the frames it swapped and what the
// cgame was asked to draw ("activeframe", "drawscreen").
struct Frame {
    std::vector<NullBackEnd::Picture> pictures;
    int swaps = 0;
    std::vector<std::string> messages;
};

Frame Redraw()
{
    CaptureTarget capture;
    NullBackEnd executed;
    SCR_RedrawScreen();
    Frame frame;
    frame.pictures = executed.TakeColouredPictures();
    const auto counts = executed.Counts();
    const auto swaps = counts.find("SwapBuffers");
    frame.swaps = swaps == counts.end() ? 0 : swaps->second;
    for (const std::string& line : capture.lines) {
        const size_t at = line.find("testcgame ");
        if (at == std::string::npos)
            continue;
        const std::string message = line.substr(at + 10);
        frame.messages.push_back(message.substr(0, message.find(' ')));
    }
    return frame;
}

class ScreenRedrawTest : public ModuleTest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        PrepareClientForCGame("3");
    }
    void TearDown() override
    {
        cgvm.Stop();
        Client::CGameInput() = {};
        screenInitialized = true;
        ModuleFixture::TearDown();
    }

    // The cgame of the scenario on a window of that size: the window is made again at it.
    static void StartOnWindow(const std::string& scenario, int width, int height)
    {
        // A restart with a map loaded would start the cgame's game too.
        Client::Static().state = ConnState::Disconnected;
        StartCGameWith(scenario);
        Cvar_Set("r_mode", "-1");
        Cvar_Set("r_customwidth", std::to_string(width).c_str());
        Cvar_Set("r_customheight", std::to_string(height).c_str());
        CL_VidRestartCmd();
        ASSERT_TRUE(cgvm.IsActive());
        ASSERT_EQ(CL_GLConfig().vidWidth, width);
        ASSERT_EQ(CL_GLConfig().vidHeight, height);
    }
};

// Outside a game a window wider than 4:3 is cleared to black before the cgame draws its
// screen (in the screens mode the central 4:3 part in the state's colour); the game itself,
// where the cgame draws its overlay, and narrower windows never are. From loading on the
// cgame is asked for its active frame before its screen.
TEST_F(ScreenRedrawTest, WideWindowsAreClearedOutsideTheGameAndTheCGameDrawsItsState)
{
    struct Window {
        int width;
        int height;
        bool wide;
        const char* screen; // the central 4:3 part
    };
    const Window windows[] = {
        { 1280, 720, true, "160 0 960 720 0 0 1 1" },
        { 1024, 768, false, "0 0 1024 768 0 0 1 1" },
        { 1280, 1024, false, "0 32 1280 960 0 0 1 1" },
    };
    const std::string overlayFirstPicture = "10 10 16 16 ";
    for (const Window& window : windows) {
        StartOnWindow("cgame-screens", window.width, window.height);
        const std::string wholeWindow = std::to_string(window.width) + " " + std::to_string(window.height);
        for (int state = 1; state <= 8; ++state) {
            SCOPED_TRACE(wholeWindow + " in state " + std::to_string(state));
            Client::Static().state = static_cast<ConnState>(state);
            const Frame frame = Redraw();
            EXPECT_EQ(frame.swaps, 1);
            const bool cleared = window.wide && state != 8;
            ASSERT_GE(frame.pictures.size(), cleared ? 2u : 1u);
            int fills = 0;
            for (const NullBackEnd::Picture& picture : frame.pictures)
                fills += picture.rectangle == "0 0 " + wholeWindow + " 0 0 0 0";
            EXPECT_EQ(fills, cleared ? 1 : 0);
            if (cleared) {
                EXPECT_EQ(frame.pictures[0].colour, (std::array<float, 4> { 0.0f, 0.0f, 0.0f, 1.0f }));
            }
            const NullBackEnd::Picture& drawn = frame.pictures[cleared ? 1 : 0];
            if (state == 8) {
                EXPECT_EQ(drawn.rectangle.rfind(overlayFirstPicture, 0), 0u) << drawn.rectangle;
            } else {
                const float* rgb = TestModule::CGame::kScreenColours[state];
                EXPECT_EQ(drawn.rectangle, window.screen);
                EXPECT_EQ(drawn.colour, (std::array<float, 4> { rgb[0], rgb[1], rgb[2], 1.0f }));
            }
            const std::vector<std::string> expected = state >= 6
                ? std::vector<std::string> { "activeframe", "drawscreen" }
                : std::vector<std::string> { "drawscreen" };
            EXPECT_EQ(frame.messages, expected);
        }
    }
}

// No frame at all, not even the renderer's: before the client's initialisation ends, without
// a cgame, with the renderer down under a running cgame (which the start and stop order
// never allows, so the redraw only guards against it), and inside the cgame's own drawing.
TEST_F(ScreenRedrawTest, RedrawsThatDrawNothing)
{
    StartCGameWith("cgame-update");
    Client::Static().state = ConnState::Disconnected;

    // The cgame asks for a redraw from within its drawing: that one draws nothing.
    Frame nested = Redraw();
    EXPECT_EQ(nested.swaps, 1);
    EXPECT_EQ(nested.messages, (std::vector<std::string> { "drawscreen", "nested" }));

    screenInitialized = false;
    Frame early = Redraw();
    EXPECT_EQ(early.swaps, 0);
    EXPECT_TRUE(early.messages.empty());
    screenInitialized = true;

    CL_ShutdownRenderer(true);
    ASSERT_TRUE(cgvm.IsActive());
    Frame rendererDown = Redraw();
    EXPECT_EQ(rendererDown.swaps, 0);
    EXPECT_TRUE(rendererDown.messages.empty());

    CL_StartRenderer();
    cgvm.Stop();
    Frame noCGame = Redraw();
    EXPECT_EQ(noCGame.swaps, 0);
    EXPECT_TRUE(noCGame.messages.empty());

    // And the guard was cleared each time: a frame is drawn again.
    StartCGameWith("cgame");
    EXPECT_EQ(Redraw().swaps, 1);
}

// A process of its own: the error ends it.
TEST_F(ScreenRedrawTest, AStateOutsideTheConnectionIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int state : { 0, 9 }) {
        SCOPED_TRACE(state);
        EXPECT_EXIT(
            {
                StartCGameWith("cgame");
                Client::Static().state = static_cast<ConnState>(state);
                SCR_RedrawScreen();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), "SCR_DrawScreenField: bad cls\\.state");
    }
}

} // namespace
