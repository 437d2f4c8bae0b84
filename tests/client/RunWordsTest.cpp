// What `make run` runs, in the engine that reports the render commands its back end executed:
// the test modules play oa_bases3 from its first spawn point and every frame's view stands at
// the player's eye.

#include <chrono>
#include <iterator>
#include <regex>
#include <string>

#include <sched.h>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "tests/client/RunWords.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::Streams;

class RunWordsTest : public ::testing::Test {
protected:
    EngineTest::EngineHome home;
};

// The map's first info_player_deathmatch stands at (3616, 48, 80); the view 26 above it.
TEST_F(RunWordsTest, TheTestModulesPlayTheMapFromItsFirstSpawnPointAtThePlayersEye)
{
    EngineProcess engine(home.Args(MakeRun::RunWords(MakeRun::kWindow640x480)), home.env,
        Streams::PipesWithInput, "vexmor_scene_recorder");
    ASSERT_TRUE(engine.WaitForLog("testcgame registered world=oa_bases3 ")) << engine.Log();
    ASSERT_TRUE(engine.WaitForLog(" origin 3616 48 80\n")) << engine.Log();

    // The recorder's lines of the frames that drew a view, from the first at the eye on (the
    // views before the first snapshot have nowhere to stand).
    const std::string eye = " origin=3616 48 106\n";
    const std::regex view("recorded frame [^\n]*DrawView=[^\n]* origin=([^\n]*)\n");
    auto seen = [&] {
        const std::string& out = engine.Stdout();
        const size_t first = out.find(eye);
        return first == std::string::npos ? std::string() : out.substr(out.rfind('\n', first) + 1);
    };
    auto views = [&] {
        const std::string out = seen();
        return std::distance(std::sregex_iterator(out.begin(), out.end(), view), std::sregex_iterator());
    };
    constexpr long kFrames = 30;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
    while (views() < kFrames && std::chrono::steady_clock::now() < deadline) {
        engine.ReadAvailable();
        sched_yield();
    }
    ASSERT_GE(views(), kFrames) << engine.Stdout();
    engine.WriteInput("quit\n");
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();

    // No step away from it.
    const std::string out = seen();
    for (auto at = std::sregex_iterator(out.begin(), out.end(), view); at != std::sregex_iterator(); ++at)
        EXPECT_EQ((*at)[1].str(), "3616 48 106") << (*at)[0].str();
    EXPECT_EQ(engine.Stdout().find("recorded drop "), std::string::npos) << engine.Stdout();
}

} // namespace
