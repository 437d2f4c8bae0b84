// The test cgame's menu drawn through the command buffer by the real renderer, under the test
// command's display, read back from the window.

#include <array>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/testing/WindowPixel.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/cgame/StartCGame.h"

namespace {

using Sys::detail::DropMessage;

constexpr int kFrames = 40;

class CGameDrawTest : public ModuleTest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        PrepareClientForCGame("3");
    }
    void TearDown() override
    {
        Cvar::SetValue("vm.cgame.logSyscalls", "off");
        cgvm.Stop();
        Client::CGameInput() = {};
        ModuleFixture::TearDown();
    }

    // What the window shows after kFrames redraws of the scenario's menu over a black window,
    // and the module's command-buffer consume calls in its trace.
    struct Frames {
        std::array<int, 3> cells {};     // the middle of the first character's cell
        int greyCellPixels = 0;          // of the four cells' 64 x 16 pixels, those in grey 32
        std::array<int, 3> clippedIn {}; // the clipped picture, inside the clip region
        std::array<int, 3> clippedOut {};// and past it
        std::array<int, 3> rotated {};   // the rotated picture's centre
        int consumes = 0;
    };
    Frames Draw(const std::string& scenario)
    {
        Cvar::SetValue("vm.cgame.logSyscalls", "on");
        StartCGameWith(scenario);
        Client::Static().state = Client::ConnState::Disconnected;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kFrames; ++i)
            EXPECT_EQ(DropMessage([] { SCR_RedrawScreen(); }), "");
        // The cgame places pictures with y down, GL reads with y up.
        const int top = CL_GLConfig().vidHeight - 1;
        auto at = [top](int x, int y) { return Renderer::Test::WindowPixel(x, top - y); };
        Frames frames;
        frames.cells = at(18, 18);
        for (int y = 10; y < 26; ++y)
            for (int x = 10; x < 74; ++x)
                frames.greyCellPixels += at(x, y) == std::array<int, 3> {32, 32, 32};
        frames.clippedIn = at(30, 50);
        frames.clippedOut = at(45, 65);
        frames.rotated = at(132, 132);
        // The trace is complete once the module has stopped.
        cgvm.Stop();
        std::istringstream trace(ModuleTest::ReadFile(home + "/cgame.syscallLog"));
        for (std::string direction, phase, major, minor, time; trace >> direction >> phase >> major >> minor >> time;)
            frames.consumes += direction == "V->E" && phase == "start" && major == "7" && minor == "1";
        return frames;
    }
};

TEST_F(CGameDrawTest, TheMenuDrawsEveryFrameThroughTheCommandBuffer)
{
    constexpr std::array<int, 3> kBlack {0, 0, 0};
    constexpr std::array<int, 3> kGrey {32, 32, 32};
    const Frames plain = Draw("cgame");
    EXPECT_EQ(plain.cells, kBlack);
    EXPECT_EQ(plain.greyCellPixels, 0);
    EXPECT_EQ(plain.rotated, kBlack);

    // The four characters' cells of the default image's grey inside, the rotated picture, and
    // the picture the clip region cuts at (36, 56) with its texture coordinates.
    const Frames menu = Draw("cgame-menu");
    EXPECT_EQ(menu.cells, kGrey);
    EXPECT_EQ(menu.greyCellPixels, 64 * 16);
    EXPECT_EQ(menu.rotated, kGrey);
    EXPECT_EQ(menu.clippedIn, kGrey);
    EXPECT_EQ(menu.clippedOut, kBlack);
    // One consume per drawn screen (its start-up has none).
    EXPECT_EQ(menu.consumes, kFrames);
}

} // namespace
