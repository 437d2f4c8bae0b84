// The client's subsystems stopped for a new map, with the test cgame and the test sgame
// running, under the test command's display: what still runs when each step logs its line
// tells the order of the steps.

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/session/Demos.h"
#include "engine/client/session/Subsystems.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/server/game/GameVM.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/cgame/StartCGame.h"

namespace {

std::string Flag(bool on) { return on ? "1" : "0"; }

// What still runs: the cgame, the renderer, the audio start, AVI capture, the demo
// recording and the sgame.
std::string Running()
{
    return "cgame=" + Flag(cgvm.IsActive()) + " renderer=" + Flag(CL_RendererStarted()) + " sound="
        + Flag(CL_SoundStarted()) + " video=" + Flag(CL_VideoRecording()) + " demo="
        + Flag(Client::Connection().demoRecording) + " sgame=" + Flag(gvm.IsActive());
}

// For each line holding one of the texts, what ran when it was logged.
class StepProbe : public CaptureTarget {
public:
    explicit StepProbe(std::vector<std::string> texts)
        : m_texts(std::move(texts))
    {
    }
    bool Process(const std::deque<std::string>& pending) override
    {
        for (const std::string& line : pending) {
            lines.push_back(line);
            for (const std::string& text : m_texts) {
                if (line.find(text) != std::string::npos)
                    steps.push_back(text + ": " + Running());
            }
        }
        return true;
    }
    std::vector<std::string> steps;

private:
    std::vector<std::string> m_texts;
};

class ShutdownSubsystemsTest : public ModuleTest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        PrepareClientForCGame("3");
        Cvar_Get("sv_running", "0", Cvar::ReadOnly);
        Cvar::SetValue("vm.sgame.type", "3");
        Cvar::SetValue("test.sgame.scenario", "game");
    }
    void TearDown() override
    {
        cgvm.Stop();
        SV_StopGameVM();
        Client::CGameInput() = {};
        CL_FinishAVIFile();
        CL_StopDemoRecording();
        Cvar::SetValueForce("sv_running", "0");
        Cvar::SetValue("logs.level.default", "notice");
        ModuleFixture::TearDown();
    }

    // The cgame with the renderer and audio, AVI capture, a demo recording and the sgame.
    static void StartEverything()
    {
        StartCGameWith("cgame");
        ASSERT_TRUE(CL_OpenAVIForWriting("order"));
        CL_StartDemoRecording("order");
        gvm.Start();
    }
};

TEST_F(ShutdownSubsystemsTest, StopsTheCGameThenTheRendererThenCaptureAndRecordingThenTheGame)
{
    StartEverything();
    ASSERT_EQ(Running(), "cgame=1 renderer=1 sound=1 video=1 demo=1 sgame=1");
    Cvar::SetValue("logs.level.default", "debug");
    StepProbe probe({"testcgame shutdown", "RE_Shutdown( destroyWindow = 0 )", "Stopped demo.", "Hunk_Clear"});
    CL_ShutdownSubsystems();

    EXPECT_EQ(probe.steps, (std::vector<std::string> {
                               "testcgame shutdown: cgame=1 renderer=1 sound=1 video=1 demo=1 sgame=1",
                               "RE_Shutdown( destroyWindow = 0 ): cgame=0 renderer=1 sound=1 video=1 demo=1 sgame=1",
                               "Stopped demo.: cgame=0 renderer=0 sound=0 video=0 demo=0 sgame=1",
                               "Hunk_Clear: cgame=0 renderer=0 sound=0 video=0 demo=0 sgame=0",
                           }))
        << probe.Text();
}

TEST_F(ShutdownSubsystemsTest, ARunningLocalServerKeepsItsGame)
{
    StartEverything();
    Cvar::SetValueForce("sv_running", "1");
    CL_ShutdownSubsystems();
    EXPECT_EQ(Running(), "cgame=0 renderer=0 sound=0 video=0 demo=0 sgame=1");
}

} // namespace
