// The graphical console against the real renderer (under the test command's display) and the
// test cgame: log lines reach the module while the console is closed, and the open console is
// drawn over the module's frame.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/Client.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/log/Log.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/cgame/StartCGame.h"

namespace {

using Sys::detail::DropMessage;

class ConsoleWithCGame : public ModuleTest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        PrepareClientForCGame("3");
        Con_Init();
        CL_ConnectGraphicalConsole();
        con = {};
    }
    void TearDown() override
    {
        cgvm.Stop();
        Client::CGameInput() = {};
        Client::GraphicalConsole() = {};
        Client::ConsoleHost() = {};
        GraphicalTarget::SetConsoleInitialized(false);
        con = {};
        ModuleFixture::TearDown();
    }

    static void OpenFully()
    {
        Client::Static().inputOwners |= Client::kCatchConsole;
        Client::Static().realFrameMsec = 1000;
        Con_ProcessPendingLines();
        ASSERT_EQ(con.currentAnimationFraction, 1.0f);
    }
};

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(wanted); });
}

TEST_F(ConsoleWithCGame, LinesReachTheCGameOnlyWhileTheConsoleIsClosed)
{
    CaptureTarget capture;
    StartCGameWith("cgame-consolelines");
    Log::Notice("said while closed");
    Con_ProcessPendingLines();
    OpenFully();
    Log::Notice("said while open");
    Con_ProcessPendingLines();

    EXPECT_TRUE(HasLine(capture.lines, "testcgame consoleline said while closed"));
    EXPECT_FALSE(HasLine(capture.lines, "consoleline said while open"));
    EXPECT_TRUE(HasLine(con.lines, "said while closed"));
    EXPECT_TRUE(HasLine(con.lines, "said while open"));
    // The bitmap font's 8 pixels, within the margins and padding.
    EXPECT_EQ(con.textWidthInChars, (CL_GLConfig().vidWidth - 2 * (con.margin.sides + con.padding.sides)) / 8);
}

TEST_F(ConsoleWithCGame, TheOpenConsoleIsDrawnOverTheCGamesFrame)
{
    StartCGameWith("cgame");
    Client::Static().state = Client::ConnState::Disconnected;
    auto executed = [] {
        Renderer::Test::NullBackEnd backEnd;
        EXPECT_EQ(DropMessage([] { SCR_RedrawScreen(); }), "");
        return backEnd.Counts();
    };
    std::map<std::string, int> closed = executed();
    OpenFully();
    std::map<std::string, int> open = executed();
    // The background, the frame, the banners, the input line and the scrollbar, each in its
    // colour.
    EXPECT_GT(open["StretchPic"], closed["StretchPic"] + 40);
    EXPECT_GT(open["SetColor"], closed["SetColor"] + 10);

    // Closing animates: the console is drawn until it has gone.
    Client::Static().inputOwners &= ~Client::kCatchConsole;
    Client::Static().realFrameMsec = 100;
    Con_ProcessPendingLines();
    EXPECT_GT(executed()["StretchPic"], closed["StretchPic"]);
    Client::Static().realFrameMsec = 1000;
    Con_ProcessPendingLines();
    EXPECT_EQ(executed()["StretchPic"], closed["StretchPic"]);
}

} // namespace
