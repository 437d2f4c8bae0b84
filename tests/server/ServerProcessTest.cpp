// The real executable as a server: a map started from the command line, the operator's
// commands on its console, players on the network and a clean end.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/server/testing/PythonPeer.h"
#include "engine/server/testing/ServerSocketFixture.h"
#include "engine/server/testing/SnapshotClient.h"
#include "tests/vmhost/game/GameProtocol.h"
#include "tests/vmhost/game/SGame.h"
#include "tests/vmhost/sgame/MapPackages.h"
#include "tests/vmhost/sgame/MapServerFixture.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::Streams;
using FS::Test::Quote;
using ServerTest::ReceivedMessage;
using ::testing::HasSubstr;

// How long a player waits for each datagram of the real server: a guard against a server
// that stopped, never a pace.
constexpr int kDatagramGuardMs = 5000;
// The players move for this much server time.
constexpr int kPlayMs = 10000;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXMOR_INSTRUMENTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEXMOR_INSTRUMENTED 1
#endif

// The share of a core an idle server may take. An idle server on a map measures about 0.6%
// here with the game module on a thread on a loaded machine, and up to 1.4% while the whole
// test suite runs beside it (most of it the kernel switching between the frame, the module's
// round trip and the socket wait); a server that spun would take the whole core. The
// unoptimised, instrumented build pays several times over for every frame's work.
#ifdef VEXMOR_INSTRUMENTED
constexpr double kIdleShare = 0.10;
#else
constexpr double kIdleShare = 0.03;
#endif

TEST(ServerProcess, StartsTheMapOfTheCommandLineAnswersStatusAndQuitsCleanly)
{
    FS::Test::TestTree dir;
    dir.MakeDir("home");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));

    // The console reads the piped lines after the start-up has run the command line; the
    // guard only ends a hang.
    const std::string command = "printf 'status\\nquit\\n' | env TMPDIR=" + Quote(dir.Root()) + " timeout 60 "
        + Quote(std::string(VEXMOR_BINARY_DIR) + "/vexmor") + " -homepath " + Quote(dir.Path("home")) + " -libpath "
        + Quote(VEXMOR_MODULE_DIR) + " -pakpath " + Quote(dir.Path("pkg"))
        + " +set vm.sgame.type 3 +set test.sgame.scenario game +set vm.cgame.type 3 +set test.cgame.scenario cgame"
          " +set r_lazyShaders 2 +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port 0 +map "
        + MapServerTest::kMap + " 2>&1";
    int status = -1;
    const std::string log = FS::Test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << log;
    const size_t start = log.find("----- Server Initialization -----\nMap: hydronex2\n");
    ASSERT_NE(start, std::string::npos) << log;
    const size_t started = log.find("-----------------------------------\n", start);
    ASSERT_NE(started, std::string::npos) << log;
    const size_t table = log.find("(begin server status)\n", started);
    ASSERT_NE(table, std::string::npos) << log;
    EXPECT_THAT(log.substr(table), HasSubstr("\nmap:      hydronex2\nplayers:  0 / 20\n"));
    EXPECT_NE(log.find("----- Server Shutdown -----", table), std::string::npos) << log;
}

// The little-endian float at a byte offset of a state's hex.
float FloatAt(const std::string& hex, size_t offset)
{
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = bits << 8 | static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + static_cast<size_t>(i)), 2), nullptr, 16));
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A player of the server in another process: every wait ends on a datagram, or on the guard.
class RemotePlayer {
public:
    RemotePlayer(uint16_t serverPort, int qport)
        : m_qport(qport)
        , m_peer({VEXMOR_SOURCE_DIR "/src/engine/server/testdata/server_client.py", "127.0.0.1", std::to_string(serverPort)})
    {
        EXPECT_THAT(m_peer.ReadLine(), ::testing::StartsWith("port "));
        EXPECT_EQ(m_peer.Command(ServerTest::PlayerTableCommand()), "ok");
    }

    // The out-of-band reply to the command.
    std::string Ask(const std::string& command)
    {
        EXPECT_EQ(m_peer.Command(command), "sent") << command;
        return ServerTest::ReplyText(m_peer.Command("recv " + std::to_string(kDatagramGuardMs)));
    }

    void Connect(const std::string& name)
    {
        EXPECT_THAT(Ask("getchallenge"), ::testing::StartsWith("challengeResponse "));
        EXPECT_THAT(Ask(Str::Format("connect protocol=86 qport=%d challenge=@ name=%s rate=90000", m_qport, name)),
            ::testing::StartsWith("connectResponse"));
    }

    // One packet of the sequenced channel, acknowledging what the player holds.
    void Send(const std::string& items)
    {
        EXPECT_THAT(m_peer.Command(Str::Format("packet %d id=@ ack=@ rel=@ %s eof", m_qport, items)), ::testing::StartsWith("sent"));
    }

    // The next sequenced message; sequence -1 when none came within the guard.
    ReceivedMessage Next() { return ServerTest::ReceiveMessage(m_peer, kDatagramGuardMs); }

    // The entity states of the last snapshot, by number, as hex.
    std::map<int, std::string> Entities()
    {
        std::map<int, std::string> states;
        std::istringstream words(m_peer.Command("entities"));
        std::string word;
        words >> word;
        while (words >> word)
            states[std::stoi(word.substr(0, word.find(':')))] = word.substr(word.find(':') + 1);
        return states;
    }

    std::string Command(const std::string& command) { return m_peer.Command(command); }

private:
    int m_qport;
    ServerTest::PythonPeer m_peer;
};

class ServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(home.dir / "pkg");
        ASSERT_TRUE(MapServerTest::MakeMapPackages(home.dir / "pkg"));
    }

    // The program on the map of the test game, its console on a pipe, its network on
    // 127.0.0.1 at a port the system chooses; no master is ever named. The test game's
    // players touch no cluster of the map: the server sends them to all without its vis. The
    // program's own client plays the map with the test cgame, which logs no frames: nobody
    // reads the output while the players play.
    [[nodiscard]] std::vector<std::string> Arguments(std::vector<std::string> more, bool map = true) const
    {
        std::vector<std::string> arguments = home.Args({"-libpath", VEXMOR_MODULE_DIR, "-pakpath", home.dir / "pkg",
            "+set", "vm.sgame.type", "3", "+set", "test.sgame.scenario", "game", "+set", "vm.cgame.type", "3", "+set",
            "test.cgame.scenario", "cgame-quiet", "+set", "r_lazyShaders", "2", "+set", "net_enabled", "1", "+set",
            "net_ip", "127.0.0.1", "+set", "net_port", "0", "+set", "sv_novis", "1"});
        for (int i = 1; i <= 5; ++i)
            arguments.insert(arguments.end(), {"+set", "sv_master" + std::to_string(i), ""});
        arguments.insert(arguments.end(), more.begin(), more.end());
        if (map)
            arguments.insert(arguments.end(), {"+map", MapServerTest::kMap});
        return arguments;
    }

    // Waits for the map to have started; the port the server listens on, or 0.
    static uint16_t WaitForMap(EngineProcess& server)
    {
        const std::string done = "-----------------------------------\n";
        if (!server.WaitForLog("----- Server Initialization -----\nMap: hydronex2\n") || !server.WaitForLog(done))
            return 0;
        return BoundPort(server.EnginePid());
    }

    // The port of the process's UDP socket on 127.0.0.1, found among its descriptors and the
    // system's socket table; 0 when it has none.
    static uint16_t BoundPort(pid_t pid)
    {
        const std::string process = "/proc/" + std::to_string(pid);
        std::set<std::string> inodes;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (target.starts_with("socket:["))
                inodes.insert(target.substr(8, target.size() - 9));
        }
        std::ifstream table(process + "/net/udp");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            // sl, local address, remote address, state, queues, timer, retransmits, uid,
            // timeout, inode.
            std::istringstream fields(line);
            std::vector<std::string> words;
            for (std::string word; words.size() < 10 && fields >> word;)
                words.push_back(word);
            if (words.size() == 10 && words[1].starts_with("0100007F:") && inodes.contains(words[9]))
                return static_cast<uint16_t>(std::stoul(words[1].substr(9), nullptr, 16));
        }
        return 0;
    }

    EngineTest::EngineHome home;
};

TEST_F(ServerProcessTest, TwoPlayersMoveForTenSecondsSeeEachOtherMoveAndAreToldAtTheQuit)
{
    EngineProcess server(Arguments({}), home.env, Streams::PipesWithInput);
    const uint16_t port = WaitForMap(server);
    ASSERT_NE(port, 0) << server.Log();

    std::vector<std::unique_ptr<RemotePlayer>> players;
    std::vector<int> clientNums;
    for (const char* name : {"Ann", "Bob"}) {
        players.push_back(std::make_unique<RemotePlayer>(port, 1000 + static_cast<int>(players.size())));
        players.back()->Connect(name);
        // The first packet, from a player that holds no map yet, brings the gamestate.
        players.back()->Send("");
        std::string client;
        for (int i = 0; i < 50 && client.empty(); ++i) {
            const ReceivedMessage message = players.back()->Next();
            ASSERT_NE(message.sequence, -1) << server.Log();
            client = message.Item("client:");
        }
        ASSERT_FALSE(client.empty());
        clientNums.push_back(std::stoi(client.substr(7)));
        EXPECT_THAT(players.back()->Command("info 1 sv_serverid"), ::testing::MatchesRegex("info -?[0-9]+"));
        // The first move takes the player into the world.
        players.back()->Send("move=1");
    }
    ASSERT_NE(clientNums[0], clientNums[1]);

    // Each player answers every snapshot with a move at its time, and looks where the other
    // stands, until both have seen the server run for the time of the play.
    struct Seen {
        int firstTime = -1;
        int lastTime = -1;
        int moves = 0;
        float otherX = -1.0f;
        int otherSteps = 0; // snapshots in which the other stood further on
    };
    std::vector<Seen> seen(2);
    auto playing = [&] {
        for (const Seen& s : seen) {
            if (s.firstTime < 0 || s.lastTime - s.firstTime < kPlayMs)
                return true;
        }
        return false;
    };
    for (int round = 0; playing(); ++round) {
        ASSERT_LT(round, 4 * kPlayMs) << "the server sent no snapshots that moved on";
        for (size_t p = 0; p < 2; ++p) {
            SCOPED_TRACE(p);
            const ReceivedMessage message = players[p]->Next();
            ASSERT_NE(message.sequence, -1) << server.Log();
            const std::string snap = message.Item("snap:");
            if (snap.empty())
                continue;
            const int time = std::stoi(snap.substr(5));
            Seen& s = seen[p];
            if (time <= s.lastTime)
                continue;
            s.firstTime = s.firstTime < 0 ? time : s.firstTime;
            s.lastTime = time;
            players[p]->Send("move=" + std::to_string(time));
            ++s.moves;
            const std::map<int, std::string> entities = players[p]->Entities();
            const auto other = entities.find(clientNums[1 - p]);
            if (other == entities.end())
                continue;
            const float x = FloatAt(other->second, TestGameProtocol::kOrigin);
            // The other only ever steps forward, a whole step at a time.
            EXPECT_GE(x, s.otherX);
            EXPECT_EQ(std::fmod(x, TestModule::SGame::kStep), 0.0f) << x;
            s.otherSteps += x > s.otherX ? 1 : 0;
            s.otherX = x;
        }
        server.ReadAvailable();
    }
    for (size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        // Snapshots come every 50 ms: nearly every one showed the other further on.
        EXPECT_GE(seen[p].moves, kPlayMs / 50 - 10);
        EXPECT_GE(seen[p].otherSteps, seen[p].moves / 2);
        EXPECT_GE(seen[p].otherX, TestModule::SGame::kStep * static_cast<float>(seen[1 - p].moves / 2));
    }

    server.WriteInput("quit\n");
    const std::string disconnect = "646973636f6e6e656374"; // "disconnect"
    for (size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        // The snapshots still on the way come first.
        bool told = false;
        while (!told) {
            const ReceivedMessage message = players[p]->Next();
            ASSERT_NE(message.sequence, -1) << server.Log();
            for (const std::string& item : message.items)
                told |= item.starts_with("cmd:") && item.substr(item.rfind(':') + 1) == disconnect;
        }
    }
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    EXPECT_THAT(server.Log(), HasSubstr("----- Server Shutdown -----"));
}

// The time a process's threads have run, in nanoseconds, from the scheduler's own counts:
// utime and stime come in ticks of 10 ms, too coarse for a hundredth of ten seconds.
int64_t CpuNanoseconds(pid_t pid)
{
    int64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream file(task.path() / "schedstat");
        int64_t running = 0;
        if (file >> running)
            total += running;
    }
    EXPECT_GT(total, 0) << tasks;
    return total;
}

TEST_F(ServerProcessTest, AnIdleDedicatedServerSleepsOnItsSockets)
{
    // Without a display the server shows that it opens no window.
    std::vector<std::string> env = home.env;
    env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
    // On a map the server waits on its sockets; without one it sleeps a server frame.
    for (const bool map : {true, false}) {
        SCOPED_TRACE(map ? "map" : "no map");
        EngineProcess server(Arguments({}, map), env, Streams::PipesWithInput, "vexmor-server");
        if (map)
            ASSERT_NE(WaitForMap(server), 0) << server.Log();
        else
            ASSERT_TRUE(server.WaitForLog("--- Common Initialization Complete ---\n")) << server.Log();

        // The server itself marks the ten seconds measured.
        server.WriteInput("echo idle-start\ndelay 10s echo idle-end\n");
        ASSERT_TRUE(server.WaitForLog("idle-start")) << server.Log();
        const auto start = std::chrono::steady_clock::now();
        const int64_t startCpu = CpuNanoseconds(server.EnginePid());
        ASSERT_TRUE(server.WaitForLog("idle-end")) << server.Log();
        const int64_t cpu = CpuNanoseconds(server.EnginePid()) - startCpu;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, 9.5);
        const double share = static_cast<double>(cpu) * 1e-9 / seconds;
        EXPECT_LT(share, kIdleShare) << cpu / 1000 << " µs of CPU in " << seconds << " s";
        RecordProperty(map ? "idle_cpu_us_map" : "idle_cpu_us_no_map", static_cast<int>(cpu / 1000));

        server.WriteInput("quit\n");
        EXPECT_EQ(server.Wait(), 0) << server.Log();
    }
}

} // namespace
