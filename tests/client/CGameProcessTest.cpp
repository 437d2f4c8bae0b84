// The real executable under the test command's display brings up the test cgame's menu
// with its window, in both native forms, runs it for a while and quits cleanly.

#include <chrono>
#include <string>
#include <vector>

#include <sched.h>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::Streams;

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        count++;
    return count;
}

class CGameProcessTest : public ::testing::TestWithParam<int> {
protected:
    EngineTest::EngineHome home;
};

TEST_P(CGameProcessTest, TheMenuRunsAndTheEngineQuitsCleanly)
{
    EngineProcess engine(home.Args({"-libpath", VEXMOR_MODULE_DIR, "-pakpath", VEXMOR_BINARY_DIR "/pkg", "-set", "vm.cgame.type", std::to_string(GetParam()),
                             "-set", "test.cgame.scenario", "cgame"}),
        home.env, Streams::PipesWithInput);
    ASSERT_TRUE(engine.WaitForLog("testcgame glconfig ")) << engine.Log();

    // A few hundred frames of the menu, each drawn by the module.
    constexpr size_t kFrames = 300;
    const std::string frame = "testcgame drawscreen state=1 ";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
    while (Count(engine.Log(), frame) < kFrames && std::chrono::steady_clock::now() < deadline) {
        engine.ReadAvailable();
        sched_yield();
    }
    ASSERT_GE(Count(engine.Log(), frame), kFrames) << engine.Log();

    engine.WriteInput("quit\n");
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();
    const std::string& log = engine.Log();
    EXPECT_EQ(log.find("Couldn't start the cgame"), std::string::npos) << log;
    EXPECT_EQ(log.find("padding=bad"), std::string::npos);
    EXPECT_NE(log.find("testcgame shutdown"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Forms, CGameProcessTest, ::testing::Values(3, 2),
    [](const auto& info) { return info.param == 3 ? std::string("Library") : std::string("Executable"); });

} // namespace
