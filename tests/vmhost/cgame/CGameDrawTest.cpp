// The test cgame's menu drawn through the command buffer into the real renderer's command
// lists, under the test command's display.

#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/testing/NullBackEnd.h"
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

    // The commands the back end ran over kFrames redraws of the scenario's menu, and the
    // module's command-buffer consume calls in its trace.
    struct Frames {
        std::map<std::string, int> commands;
        int consumes = 0;
    };
    Frames Draw(const std::string& scenario)
    {
        Cvar::SetValue("vm.cgame.logSyscalls", "on");
        StartCGameWith(scenario);
        Client::Static().state = Client::ConnState::Disconnected;
        Frames frames;
        {
            Renderer::Test::NullBackEnd executed;
            for (int i = 0; i < kFrames; ++i)
                EXPECT_EQ(DropMessage([] { SCR_RedrawScreen(); }), "");
            frames.commands = executed.Counts();
        }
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
    const Frames plain = Draw("cgame");
    const Frames menu = Draw("cgame-menu");
    auto added = [&](const std::string& kind) {
        auto count = [&](const Frames& frames) {
            auto found = frames.commands.find(kind);
            return found == frames.commands.end() ? 0 : found->second;
        };
        return count(menu) - count(plain);
    };
    // Four characters and the picture inside the clip region; the scissor rectangle and the
    // whole-screen rectangle that turning scissoring off sets.
    EXPECT_EQ(added("StretchPic"), 5 * kFrames);
    EXPECT_EQ(added("RotatedPic"), kFrames);
    EXPECT_EQ(added("SetColor"), kFrames);
    EXPECT_EQ(added("ScissorSet"), 2 * kFrames);
    // One consume per drawn screen (its start-up has none).
    EXPECT_EQ(menu.consumes, kFrames);
}

} // namespace
