#pragma once

// A server that starts real maps in the test's package folder, with the test game module and
// Python players connecting over 127.0.0.1.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "engine/collision/LoadMap.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetConfig.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/connectionless/FloodLimiter.h"
#include "engine/server/game/GameVM.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/ServerMain.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/testing/PythonPeer.h"
#include "engine/server/testing/ServerSocketFixture.h"
#include "tests/vmhost/GameHost.h"

namespace MapServerTest {

// The OpenArena data's maps: one in a package of ours, one only in the legacy package.
inline constexpr const char* kLegacyPak = FS::Test::kGameDataPak;
inline constexpr const char* kMap = "hydronex2";
inline constexpr const char* kLegacyOnlyMap = "ctf_compromise";
inline constexpr const char* kMapPakFile = "map-hydronex2_0.85.kzp";
inline constexpr const char* kBasePakFile = "tallowmere_0.54.kzp";

// Makes the map package (the map file of the OpenArena data in a package of our own naming)
// and the base package in the folder; false when a step failed.
inline bool MakeMapPackages(const std::string& folder)
{
    FS::Test::TestTree sources;
    sources.MakeDir("map/maps");
    int status = -1;
    FS::Test::RunCommand("unzip -p " + FS::Test::Quote(kLegacyPak) + " maps/" + kMap + ".bsp > "
            + FS::Test::Quote(sources.Path(std::string("map/maps/") + kMap + ".bsp")),
        &status);
    EXPECT_EQ(status, 0);
    sources.Write("base/default.cfg", "// the base package of the tests\n");
    return status == 0 && FS::Test::MakeZip(folder + "/" + kMapPakFile, sources.Path("map"))
        && FS::Test::MakeZip(folder + "/" + kBasePakFile, sources.Path("base"));
}

// One Python player: the out-of-band client of the server's tests.
class Player {
public:
    explicit Player(uint16_t serverPort)
        : m_peer({VEXMOR_SOURCE_DIR "/src/engine/server/testdata/server_client.py", "127.0.0.1", std::to_string(serverPort)})
    {
        const std::string line = m_peer.ReadLine();
        EXPECT_TRUE(line.starts_with("port ")) << line;
        port = static_cast<uint16_t>(std::stoi(line.substr(5)));
    }

    // Sends the command; the server answers what has arrived; returns the reply's text.
    // Sequenced packets that reached the player before the reply (the snapshot that tells a
    // dropped player why, say) are passed over.
    std::string Ask(const std::string& command)
    {
        EXPECT_EQ(m_peer.Command(command), "sent") << command;
        ServerTest::PumpConnectionless();
        std::string received = m_peer.Command("recv");
        while (received.starts_with("noise "))
            received = m_peer.Command("recv");
        return ServerTest::ReplyText(received);
    }

    std::string Connect(const std::string& name, int qport)
    {
        EXPECT_TRUE(Ask("getchallenge").starts_with("challengeResponse "));
        return Ask(Str::Format("connect protocol=86 qport=%d challenge=@ name=%s", qport, name));
    }

    uint16_t port = 0;

private:
    ServerTest::PythonPeer m_peer;
};

// The frame clock the server reads; tests move it on between frames.
inline int testFrameTime = 1000;

class MapServerFixture : public ModuleTest::ModuleFixture {
protected:
    static void SetUpTestSuite()
    {
        maps = std::make_unique<FS::Test::TestTree>();
        ASSERT_TRUE(MakeMapPackages(maps->Root()));
    }
    static void TearDownTestSuite() { maps.reset(); }

    void SetUp() override
    {
        ModuleFixture::SetUp();
        Cvar::SetValue("vm.sgame.type", "3");
        Cvar::SetValue("test.sgame.scenario", "game");
        Cvar::SetValue("logs.level.default", "debug");
        // Registered by the engine's start-up, as the server finds it.
        Cvar_Get("sv_running", "0", Cvar::ReadOnly);
        SV_Init();
        Cvar_Set("sv_maxclients", "4");
        Cvar_Get("sv_maxclients", "20", 0);
        Cvar::SetValue("net_enabled", "1");
        Cvar::SetValue("net_ip", "127.0.0.1");
        Cvar::SetValue("net_port", "0");
        Cvar::SetValue("net_socksEnabled", "0");
        // A test may make the server public; its heartbeats must never look up the real
        // masters' names, which would ask the system's resolver, another machine.
        for (int i = 1; i <= 5; ++i)
            Cvar::SetValue("sv_master" + std::to_string(i), "");
        SV_ResetFloodLimiter();
        SV_SetFrameTimeFunction([] { return testFrameTime; });
        testFrameTime = 1000;

        tree.MakeDir("pkg");
        for (const char* file : {kMapPakFile, kBasePakFile})
            std::filesystem::copy_file(maps->Path(file), tree.Path(std::string("pkg/") + file));
        FS::pakSearchPaths = {tree.Path("pkg")};
        FS::RefreshPaks();
    }

    void TearDown() override
    {
        SV_Shutdown("The test is over.");
        NET_Config(false);
        FS::PakPath::ClearPaks();
        FS::pakSearchPaths.clear();
        FS::availablePaks.clear();
        SV_SetFrameTimeFunction(nullptr);
        Cvar_Set("sv_maxclients", "20");
        Cvar_Get("sv_maxclients", "20", 0);
        Cvar::SetValueForce("sv_cheats", "on");
        for (const char* name : {"fs_legacypaks", "test.sgame.events", "g_layouts"})
            Cvar::SetValue(name, "");
        Cvar::SetValue("net_port", "27960");
        Cvar::SetValue("server.private", "3");
        Cvar::SetValue("logs.level.default", "notice");
        ModuleFixture::TearDown();
    }

    // Runs a command line as the console does.
    static void Run(const std::string& command) { Cmd::ExecuteCommand(command); }

    // Moves the engine on to its next frame.
    static void NextFrame() { testFrameTime += 50; }

    [[nodiscard]] static uint16_t ServerPort()
    {
        sockaddr_in bound {};
        socklen_t length = sizeof(bound);
        EXPECT_EQ(getsockname(Net::IpSocketFd(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
        return Net::NetworkToHost16(bound.sin_port);
    }

    // A Python player connected to the running server.
    Player& Connect(const std::string& name)
    {
        players.push_back(std::make_unique<Player>(ServerPort()));
        const std::string reply = players.back()->Connect(name, 1000 + static_cast<int>(players.size()));
        EXPECT_TRUE(reply.starts_with("connectResponse")) << reply;
        return *players.back();
    }

    static serverClient_t& Slot(int clientNum) { return svs.clients[static_cast<size_t>(clientNum)]; }

    // What the running game module reported since it started, oldest first.
    static std::vector<std::string> Events()
    {
        std::vector<std::string> events;
        const std::string text = Cvar::GetValue("test.sgame.events");
        for (size_t start = 0; !text.empty();) {
            const size_t end = text.find("; ", start);
            events.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 2;
        }
        return events;
    }

    // The captured lines that end with text.
    [[nodiscard]] int CountLogged(std::string_view text) const
    {
        return static_cast<int>(std::count_if(capture.lines.begin(), capture.lines.end(),
            [&](const std::string& line) { return std::string_view(line).ends_with(text); }));
    }

    static inline std::unique_ptr<FS::Test::TestTree> maps;
    FS::Test::TestTree tree;
    CvarCapture capture;
    std::vector<std::unique_ptr<Player>> players;
};

} // namespace MapServerTest
