// The real executable playing a map of its own local server with the test game modules,
// under the test command's display: the ping of its snapshots is the loopback's latency.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <sched.h>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapPackages.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::Streams;

// The pings of the snapshot lines that cl_shownet 3 logs, in order.
std::vector<int> Pings(const std::string& log)
{
    std::vector<int> pings;
    const std::string key = "  ping:";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + key.size()))
        pings.push_back(std::stoi(log.substr(at + key.size())));
    return pings;
}

// The ping is measured from the command time that the game's player state acknowledges: a
// game that never moves it on would show the 999 of a command never acknowledged.
TEST(LocalGamePing, SnapshotsOfAMapPlayedInTheProcessShowTheLoopbacksLatency)
{
    FS::Test::TestTree dir;
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    EngineTest::EngineHome home;
    EngineProcess engine(home.Args({"-libpath", VEXMOR_MODULE_DIR, "-pakpath", dir.Path("pkg"), "-set", "net_enabled",
                             "1", "-set", "net_ip", "127.0.0.1", "-set", "net_port", "0", "-set", "vm.cgame.type", "3",
                             "-set", "test.cgame.scenario", "cgame-quiet", "-set", "r_lazyShaders", "2", "-set",
                             "vm.sgame.type", "3", "-set", "test.sgame.scenario", "game", "-set", "cl_shownet", "3", "-set",
                             "logs.suppression.enabled", "off",
                             "+map", MapServerTest::kMap}),
        home.env, Streams::PipesWithInput);

    constexpr size_t kSnapshots = 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
    while (Pings(engine.Log()).size() < kSnapshots && std::chrono::steady_clock::now() < deadline) {
        engine.ReadAvailable();
        sched_yield();
    }
    engine.WriteInput("quit\n");
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();

    const std::vector<int> pings = Pings(engine.Log());
    ASSERT_GE(pings.size(), kSnapshots) << engine.Log();
    // Past the map's start, whose first frames are slow on the test display's software GL.
    const auto [lowest, highest] = std::minmax_element(pings.begin() + kSnapshots / 2, pings.end());
    EXPECT_GE(*lowest, 0);
    EXPECT_LT(*highest, 250);
}

} // namespace
