// The real executable under the test command's display brings up the test cgame's menu
// with its window, in both native forms, runs it for a while and quits cleanly.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sched.h>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapServerFixture.h"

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

// The test map's packages with one change the server's collision model never reads and the
// renderer refuses: a fog lump one byte long, no whole number of fog records. The lump
// table follows the four-byte identifier and the version; each entry is an offset and a
// length, little-endian, and the fogs are entry 12.
bool MakeRefusedMapPackages(FS::Test::TestTree& dir)
{
    FS::Test::TestTree sources;
    sources.MakeDir("map/maps");
    const std::string bsp = sources.Path(std::string("map/maps/") + MapServerTest::kMap + ".bsp");
    int status = -1;
    FS::Test::RunCommand("unzip -p " + FS::Test::Quote(MapServerTest::kLegacyPak) + " maps/" + MapServerTest::kMap
            + ".bsp > " + FS::Test::Quote(bsp),
        &status);
    if (status != 0)
        return false;
    std::ifstream in(bsp, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    constexpr size_t kFogLengthAt = 8 + 12 * 8 + 4;
    if (bytes.size() < kFogLengthAt + 4)
        return false;
    const uint8_t oneByte[4] = {1, 0, 0, 0};
    std::memcpy(bytes.data() + kFogLengthAt, oneByte, sizeof(oneByte));
    std::ofstream(bsp, std::ios::binary | std::ios::trunc) << bytes;
    sources.Write("base/default.cfg", "// the base package of the tests\n");
    dir.MakeDir("pkg");
    return FS::Test::MakeZip(dir.Path(std::string("pkg/") + MapServerTest::kMapPakFile), sources.Path("map"))
        && FS::Test::MakeZip(dir.Path(std::string("pkg/") + MapServerTest::kBasePakFile), sources.Path("base"));
}

class CGameDropTest : public ::testing::TestWithParam<int> {
protected:
    EngineTest::EngineHome home;
};

// The renderer refuses the map while the cgame is inside its world-loading call. Whatever
// the module's form (a library on a thread of the engine, an executable, a NaCl module), the
// drop ends in the disconnected client with the drop's message shown, the menu back in a
// fresh module, and the engine goes on until it is told to quit.
TEST_P(CGameDropTest, ARefusedMapDropsToTheMenu)
{
    FS::Test::TestTree dir;
    ASSERT_TRUE(MakeRefusedMapPackages(dir));
    EngineProcess engine(home.Args({"-libpath", VEXMOR_MODULE_DIR, "-pakpath", dir.Path("pkg"), "-set", "vm.cgame.type",
                             std::to_string(GetParam()), "-set", "test.cgame.scenario", "cgame-game", "-set", "vm.sgame.type",
                             "3", "-set", "test.sgame.scenario", "game", "-set", "r_lazyShaders", "2", "-set",
                             "net_enabled", "1", "-set", "net_ip", "127.0.0.1", "-set", "net_port", "0", "+map",
                             MapServerTest::kMap}),
        home.env, Streams::PipesWithInput);
    const std::string refusal = std::string("LoadMap: funny lump size in maps/") + MapServerTest::kMap + ".bsp";
    ASSERT_TRUE(engine.WaitForLog(refusal)) << engine.Log();
    const size_t dropped = engine.Log().find(refusal);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
    const std::string menu = "testcgame drawscreen state=1 ";
    while (engine.Log().find(menu, dropped) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        engine.ReadAvailable();
        sched_yield();
    }
    ASSERT_NE(engine.Log().find(menu, dropped), std::string::npos) << engine.Log();

    engine.WriteInput("quit\n");
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();
    EXPECT_EQ(engine.Log().find("IPC: Failed"), std::string::npos) << engine.Log();
    // The module's thread ended with the drop and was joined, not left running.
    EXPECT_EQ(engine.Log().find("doesn't seem to stop"), std::string::npos) << engine.Log();
}

INSTANTIATE_TEST_SUITE_P(Forms, CGameDropTest, ::testing::Values(3, 2, 1), [](const auto& info) {
    return info.param == 3 ? std::string("Library") : info.param == 2 ? std::string("Executable") : std::string("Nacl");
});

} // namespace
