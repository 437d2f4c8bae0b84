// What `make run` runs, at 640 x 480, draws oa_bases3: the frames hold the scene's commands
// with both passes of the view, and a screenshot from the first spawn point matches the
// independent reference of the map (src/engine/renderer/testdata/map_reference.py).

#include <chrono>
#include <iterator>
#include <regex>
#include <string>

#include <sched.h>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "tests/client/RunWords.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::Streams;

constexpr const char* kEye = "3616 48 106";

class MapDrawnProcessTest : public ::testing::Test {
protected:
    EngineTest::EngineHome home;
};

// Every frame since the player is in: the clear, the depth pass's view and the main one, the
// post-process blit, and the view at the player's eye.
TEST_F(MapDrawnProcessTest, EveryFrameClearsDrawsBothPassesOfTheViewAtTheEyeAndPostProcesses)
{
    EngineProcess engine(home.Args(MakeRun::RunWords(MakeRun::kWindow640x480)), home.env, Streams::PipesWithInput,
        "vexmor_scene_recorder");
    ASSERT_TRUE(engine.WaitForLog("testcgame registered world=oa_bases3 ")) << engine.Log();
    const std::regex frame("recorded frame ([^\n]*) pictures=[^\n]* origin=([^\n]*)\n");
    auto frames = [&] {
        const std::string& out = engine.Stdout();
        const size_t first = out.find(std::string(" origin=") + kEye + "\n");
        return first == std::string::npos ? std::string() : out.substr(out.rfind('\n', first) + 1);
    };
    auto count = [&] {
        const std::string out = frames();
        return std::distance(std::sregex_iterator(out.begin(), out.end(), frame), std::sregex_iterator());
    };
    constexpr long kFrames = 30;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
    while (count() < kFrames && std::chrono::steady_clock::now() < deadline) {
        engine.ReadAvailable();
        sched_yield();
    }
    ASSERT_GE(count(), kFrames) << engine.Stdout();
    engine.WriteInput("quit\n");
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();

    const std::string out = frames();
    for (auto at = std::sregex_iterator(out.begin(), out.end(), frame); at != std::sregex_iterator(); ++at) {
        const std::string kinds = " " + (*at)[1].str() + " ";
        SCOPED_TRACE((*at)[0].str());
        EXPECT_NE(kinds.find(" ClearBuffer=1 "), std::string::npos);
        EXPECT_NE(kinds.find(" DrawView=2 "), std::string::npos);
        EXPECT_NE(kinds.find(" RenderPostProcess=1 "), std::string::npos);
        EXPECT_EQ((*at)[2].str(), kEye);
    }
}

// Five seconds into the game, the window shows the first spawn point's view: at the
// reference's samples the picture is within 0.12 of its texture times lightmap, scaled by
// one factor and clamped at 1, on 90 % of them.
TEST_F(MapDrawnProcessTest, TheScreenshotFromTheFirstSpawnPointMatchesTheReference)
{
    EngineProcess engine(home.Args(MakeRun::RunWords(MakeRun::kWindow640x480)), home.env, Streams::PipesWithInput);
    ASSERT_TRUE(engine.WaitForLog("testcgame registered world=oa_bases3 ")) << engine.Log();
    ASSERT_TRUE(engine.WaitForLog("testcgame snapshot ")) << engine.Log();
    const auto shot = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < shot) {
        engine.ReadAvailable();
        sched_yield();
    }
    engine.WriteInput("screenshotPNG map\n");
    ASSERT_TRUE(engine.WaitForLog("Wrote screenshots/tallowmere-map.png")) << engine.Log();
    // The file is written when the back end runs the frame's commands: a frame later it is whole.
    const size_t written = engine.Log().size();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
    while (engine.Log().find("testcgame activeframe ", written) == std::string::npos
        && std::chrono::steady_clock::now() < deadline) {
        engine.ReadAvailable();
        sched_yield();
    }
    engine.WriteInput("quit\n");
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();

    // A PNG is read top row first; the depth is not compared here, so near and far do not matter.
    int status = -1;
    const std::string report = FS::Test::RunCommand("/usr/bin/python3 " VEXMOR_SOURCE_DIR
                                                    "/src/engine/renderer/testdata/map_reference.py compare 0 clamped - "
            + FS::Test::Quote(home.home + "/screenshots/tallowmere-map.png") + " 3 inf 2>&1",
        &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("\npassed\n"), std::string::npos) << report;
}

} // namespace
