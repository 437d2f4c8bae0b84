// Starting, restarting and shutting down a server on real maps, with the test game module,
// Python players and the operator's commands.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/collision/CollisionModel.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/string/InfoString.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/HomePath.h"
#include "engine/server/connectionless/Challenges.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/MapRestart.h"
#include "engine/server/OperatorCommands.h"
#include "engine/server/records/ServerClient.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/snapshots/Snapshots.h"
#include "tests/vmhost/game/SGame.h"
#include "tests/vmhost/sgame/MapServerFixture.h"

namespace {

using MapServerTest::kLegacyOnlyMap;
using MapServerTest::kMap;
using MapServerTest::MapServerFixture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using TestModule::SGame;

// Drives the server through console commands and direct calls, then compares its records, cvars,
// log lines and the game module's own event list with what each start, restart or shutdown must
// leave behind. The fixture base supplies the packages, the frame clock and the Python players;
// the helpers here read a client's unacknowledged commands, argument completions and event counts.
// Log counts add up over a whole test, so a later expectation includes the lines of earlier steps.
// Tests that run a second map or restart call NextFrame first, because the frame clock supplies
// the server id and a restart in the frame of the last start is ignored.
class SpawnServer : public MapServerFixture {
protected:
    // Lists what is still unacknowledged, oldest first. With reliableAcknowledge 2 and
    // reliableSequence 4 it returns commands 3 and 4; with both equal it returns nothing.
    static std::vector<std::string> Pending(const serverClient_t& client)
    {
        std::vector<std::string> commands;
        // Sequence numbers keep growing while the array is a ring, so the index is taken modulo
        // its size.
        for (int i = client.reliableAcknowledge + 1; i <= client.reliableSequence; ++i)
            commands.emplace_back(client.reliableCommands[i % kMaxReliableCommands]);
        return commands;
    }

    // The command itself counts as argument 0, so 1 completes the map name and 2 the layout. The
    // trailing space in a line such as "map " starts an empty argument, which matches every
    // candidate.
    static std::vector<std::string> Completions(const std::string& line, int argNum)
    {
        std::vector<std::string> names;
        for (const auto& [name, description] : Cmd::CompleteArgument(Cmd::Args(line), argNum))
            names.push_back(name);
        return names;
    }

    // Matches by prefix because events carry arguments, as in "init 0 ... cheats=0 client=1". The
    // list belongs to the running module, so after a restart the count covers the new module
    // alone.
    static int CountEvents(const std::string& prefix)
    {
        const std::vector<std::string> events = Events();
        return static_cast<int>(std::count_if(events.begin(), events.end(),
            [&](const std::string& event) { return event.starts_with(prefix); }));
    }

    // The client as far as the gamestate the next message of a connected client gets.
    static void Prime(serverClient_t& client) { SV_SendClientGameState(client); }
};

TEST_F(SpawnServer, MapStartsFromItsPackageWithTheGameSettledAndTheConfigurationPublished)
{
    Run(std::string("map ") + kMap);

    EXPECT_EQ(CountLogged("----- Server Initialization -----"), 1);
    EXPECT_EQ(CountLogged(std::string("Map: ") + kMap), 1);
    EXPECT_EQ(CountLogged("-----------------------------------"), 1);
    EXPECT_EQ(Cvar::GetValue("sv_running"), "1");
    EXPECT_EQ(levelState.state, serverState_t::SS_GAME);
    EXPECT_GT(cm.numLeafs, 1) << "the collision model of the map";
    EXPECT_THAT(cm.entityString, HasSubstr("worldspawn"));

    // The game started for this map and settled: six frames, then one more after the clients.
    EXPECT_THAT(Events(), Contains(MatchesRegex("init 0 [0-9]+ cheats=0 client=1")));
    // Seven frames of 100 ms each.
    EXPECT_EQ(levelState.time, 700);
    EXPECT_EQ(svs.time, 700);
    EXPECT_EQ(svs.clients.size(), 4u);
    // The snapshot ring is sized by the slots, 2048 entities for each of the four.
    EXPECT_EQ(svs.snapshotEntities.size(), 4u * 2048);
    // Each start flips this bit: the first one sets it to 4, the next clears it.
    EXPECT_EQ(svs.snapFlagServerBit, 4);

    // Baselines of the linked entities: the game's fixed set after the player slots.
    for (int i = 0; i < SGame::kSpawnedEntities; ++i) {
        // Entity numbers below sv_maxclients belong to players, so the game's first own entity is
        // number 4, at x = 100, and the next is number 5, at x = 200.
        const entityState_t& baseline = levelState.svEntities[4 + i].baseline;
        EXPECT_EQ(baseline.number, 4 + i);
        EXPECT_EQ(baseline.origin[0], 100.0f * static_cast<float>(i + 1));
        // Six settling frames raise an entity by 6, one unit a frame. A 7 here would mean that the
        // baselines were taken after the last frame instead of before it.
        EXPECT_EQ(baseline.origin[2], 6.0f) << "moved by each settling frame";
    }
    EXPECT_EQ(levelState.svEntities[1].baseline.number, 0) << "a player slot not in the world";

    EXPECT_EQ(Cvar::GetValue("mapname"), kMap);
    EXPECT_EQ(Cvar::GetValue("pakname"), "map-hydronex2");
    // The id is the frame clock at the start, which the fixture's SetUp has put at 1000.
    EXPECT_EQ(Cvar::GetValue("sv_serverid"), "1000");
    EXPECT_EQ(levelState.serverId, 1000);
    EXPECT_EQ(levelState.restartedServerId, 1000);
    // The base package comes first and the map's package second. MatchesRegex must match the whole
    // string, so a third package in the list would fail the test.
    EXPECT_THAT(Cvar::GetValue("sv_paks"), MatchesRegex("tallowmere_0\\.54_[0-9a-f]{8}\\.kzp map-hydronex2_0\\.85_[0-9a-f]{8}\\.kzp"));
    const InfoMap serverInfo = InfoStringToMap(levelState.configstrings[0]);
    EXPECT_EQ(serverInfo.at("mapname"), kMap);
    EXPECT_EQ(serverInfo.at("pakname"), "map-hydronex2");
    EXPECT_EQ(serverInfo.at("protocol"), "86");
    // Config string 0 holds the server info and 1 the system info; the package list travels in the
    // latter.
    EXPECT_EQ(InfoStringToMap(levelState.configstrings[1]).at("sv_paks"), Cvar::GetValue("sv_paks"));
    for (const char* name : {"fieldinfo", "heartbeat", "map_restart", "serverinfo", "systeminfo", "status"})
        EXPECT_TRUE(Cmd::CommandExists(name)) << name;

    // A browser asks a public server what it runs.
    Cvar::SetValue("server.private", "0");
    MapServerTest::Player browser(ServerPort());
    const std::string info = browser.Ask("oob 676574696e666f2078"); // "getinfo x"
    ASSERT_TRUE(info.starts_with("infoResponse\n")) << info;
    // The 13 characters cut off are "infoResponse" and its newline; the info string follows.
    EXPECT_EQ(InfoStringToMap(info.substr(13)).at("mapname"), kMap);
}

TEST_F(SpawnServer, MapLookupUsageAndLegacyPackages)
{
    Run("map");
    EXPECT_EQ(CountLogged("usage: map <mapname> (layoutname) — loads a new map"), 1);
    Run("map nosuch");
    EXPECT_EQ(CountLogged("Can't find map nosuch"), 1);
    Run(std::string("map ") + kLegacyOnlyMap);
    EXPECT_EQ(CountLogged(std::string("Can't find map ") + kLegacyOnlyMap), 1);
    // A failed lookup must end before a running server is touched or a new one begun, hence also
    // no initialization title in the log.
    EXPECT_EQ(Cvar::GetValue("sv_running"), "0") << "nothing started";
    EXPECT_EQ(CountLogged("----- Server Initialization -----"), 0);

    tree.Link(MapServerTest::kLegacyPak, "pkg/pak6-patch085.pk3");
    FS::RefreshPaks();
    Run(std::string("map ") + kLegacyOnlyMap);
    // The count is 2 because the first failed attempt, before the package was linked, is still in
    // the captured log.
    EXPECT_EQ(CountLogged(std::string("Can't find map ") + kLegacyOnlyMap), 2) << "legacy packages are off";

    Cvar::SetValue("fs_legacypaks", "on");
    FS::RefreshPaks();
    Run(std::string("map ") + kLegacyOnlyMap);
    EXPECT_EQ(Cvar::GetValue("mapname"), kLegacyOnlyMap);
    EXPECT_EQ(Cvar::GetValue("pakname"), "pak6-patch085");
    // The legacy package is listed under its plain file name, without the version and the eight
    // hex digits that the other packages carry.
    EXPECT_THAT(Cvar::GetValue("sv_paks"), MatchesRegex("tallowmere_0\\.54_[0-9a-f]{8}\\.kzp pak6-patch085\\.pk3"));
}

TEST_F(SpawnServer, AMapPackageThatDoesNotLoadOrHoldsNoMapDrops)
{
    // Not a zip at all, and a zip without the map file.
    std::ofstream(tree.Path("pkg/map-broken_1.kzp")) << "not a zip";
    tree.Write("empty/maps/readme.txt", "no map here");
    ASSERT_TRUE(FS::Test::MakeZip(tree.Path("pkg/map-empty_1.kzp"), tree.Path("empty")));
    FS::RefreshPaks();
    // The two fail at different stages: the first package cannot be opened at all, while the
    // second loads and then turns out to lack maps/empty.bsp. The texts are compared exactly,
    // including the newline that just the first one has.
    const std::pair<const char*, const char*> cases[] = {
        {"map broken", "Could not load map pak 'map-broken'\n"},
        {"map empty", "Could not load maps/empty.bsp"},
    };
    for (const auto& [command, message] : cases) {
        SCOPED_TRACE(command);
        const std::string line = command;
        EXPECT_EQ(Sys::detail::DropMessage([&line] { Run(line); }), message);
        // The drop must leave neither a level marked as running nor a live game module.
        EXPECT_NE(levelState.state, serverState_t::SS_GAME);
        EXPECT_FALSE(gvm.IsActive());
    }
}

TEST_F(SpawnServer, CompletionOffersMapPackagesLegacyMapsAndLayouts)
{
    tree.Link(MapServerTest::kLegacyPak, "pkg/pak6-patch085.pk3");
    FS::RefreshPaks();
    // The legacy package is already linked at this point, yet its maps stay hidden while
    // fs_legacypaks is off.
    EXPECT_THAT(Completions("map ", 1), ElementsAre(kMap));
    EXPECT_THAT(Completions("devmap h", 1), ElementsAre(kMap));
    EXPECT_THAT(Completions("map x", 1), ElementsAre());

    Cvar::SetValue("fs_legacypaks", "on");
    // The test does not refresh the packages after switching the cvar, so completion has to honour
    // the new value by itself.
    const std::vector<std::string> names = Completions("map ", 1);
    EXPECT_THAT(names, Contains(kLegacyOnlyMap));
    EXPECT_EQ(std::count(names.begin(), names.end(), kMap), 1) << "in both packages, offered once";
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_THAT(Completions("map ctf", 1), Contains(kLegacyOnlyMap));

    // Just blue.dat may be offered for hydronex2. The others have the wrong extension, belong to
    // another map or lie outside the layouts folder. The last one is the bait for the path check
    // below.
    for (const char* file : {"game/layouts/hydronex2/blue.dat", "game/layouts/hydronex2/notes.txt", "game/layouts/other/red.dat",
             "hydronex2/outside.dat"}) {
        std::filesystem::create_directories(std::filesystem::path(home + "/" + file).parent_path());
        std::ofstream(home + "/" + file) << "layout";
    }
    EXPECT_THAT(Completions(std::string("map ") + kMap + " ", 2), ElementsAre("blue"));
    EXPECT_THAT(Completions(std::string("map ") + kMap + " r", 2), ElementsAre());
    // Joined unchecked, game/layouts/../../hydronex2 would resolve to the hydronex2 folder
    // directly under the home path, and "outside" would be offered.
    EXPECT_THAT(Completions("map ../../hydronex2 ", 2), ElementsAre()) << "the map name stays below the layouts";
}

TEST_F(SpawnServer, DevmapAllowsCheatsAndMapForbidsThemAgain)
{
    // Everything after the map name is the layout list, so both words must arrive in g_layouts
    // with the space between them.
    Run(std::string("devmap ") + kMap + " blue team");
    EXPECT_EQ(Cvar_VariableValue("sv_cheats"), 1.0f);
    EXPECT_THAT(Events(), Contains(MatchesRegex("init 0 [0-9]+ cheats=1 client=1")));
    EXPECT_EQ(Cvar::GetValue("g_layouts"), "blue team");

    // A value of its own shows that a start without a layout argument leaves the cvar alone,
    // rather than clearing it or putting "blue team" back.
    Cvar::SetValue("g_layouts", "kept");
    NextFrame();
    Run(std::string("map ") + kMap);
    EXPECT_EQ(Cvar_VariableValue("sv_cheats"), 0.0f);
    EXPECT_THAT(Events(), Contains(MatchesRegex("init 0 [0-9]+ cheats=0 client=1")));
    EXPECT_EQ(Cvar::GetValue("g_layouts"), "kept") << "no layout given";
}

TEST_F(SpawnServer, ANewMapKeepsTheConnectedClientsAndAGrownPoolKeepsTheirSlots)
{
    Run(std::string("map ") + kMap);
    const int snapFlag = svs.snapFlagServerBit;
    std::vector<uint16_t> ports;
    for (const char* name : {"Ann", "Bob", "Cid"})
        ports.push_back(Connect(name).port);
    // The clients must be fully in the world before the next map; otherwise finding them in
    // CS_CONNECTED afterwards would not show that the start moved them back.
    for (int i = 0; i < 3; ++i) {
        Prime(Slot(i));
        SV_ClientEnterWorld(Slot(i), userCommand_t {});
    }

    NextFrame();
    Run(std::string("map ") + kMap);
    // Flipping with XOR makes two successive starts differ whatever the bit was before.
    EXPECT_EQ(svs.snapFlagServerBit, snapFlag ^ 4);
    EXPECT_EQ(levelState.serverId, MapServerTest::testFrameTime);
    const char* names[] = {"Ann", "Bob", "Cid"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Slot(i).state, clientState_t::CS_CONNECTED) << "waits for the new gamestate";
        EXPECT_STREQ(Slot(i).name, names[i]);
        // The address record keeps its port in network byte order, while the player reports it in
        // host order.
        EXPECT_EQ(Slot(i).netchan.remoteAddress.port, Net::HostToNetwork16(ports[static_cast<size_t>(i)]));
        // The game is told first=0, because these clients were carried over and did not just join.
        EXPECT_THAT(Events(), Contains("connect " + std::to_string(i) + " first=0 bot=0"));
        // The new gamestate is the next thing each of them gets.
        Prime(Slot(i));
        EXPECT_EQ(Slot(i).state, clientState_t::CS_PRIMED);
    }
    EXPECT_EQ(Slot(3).state, clientState_t::CS_FREE);

    // Bob leaves; the pool grows from 4 to 8 slots: Ann keeps hers, the zombie is not carried.
    SV_DropClient(Slot(1), "was kicked");
    Cvar_Set("sv_maxclients", "8");
    NextFrame();
    Run(std::string("map ") + kMap);
    ASSERT_EQ(svs.clients.size(), 8u);
    // Eight slots times 2048 entities.
    EXPECT_EQ(svs.numSnapshotEntities, 16384);
    EXPECT_EQ(svs.snapshotEntities.size(), 16384u);
    EXPECT_STREQ(Slot(0).name, "Ann");
    EXPECT_EQ(Slot(0).state, clientState_t::CS_CONNECTED);
    EXPECT_EQ(Slot(1).state, clientState_t::CS_FREE) << "zombies are not kept";
    // Cid stays in slot 2 although slot 1 is now empty: the pool is copied slot by slot, not
    // packed together, so client numbers survive the growth.
    EXPECT_EQ(Slot(2).state, clientState_t::CS_CONNECTED);
    EXPECT_STREQ(Slot(2).name, "Cid");
    EXPECT_EQ(Cvar::GetValue("sv_maxclients"), "8");
}

TEST_F(SpawnServer, AClientTheGameRefusesAtTheMapStartIsDropped)
{
    Run(std::string("map ") + kMap);
    Connect("Ann");
    // Ann joined under the accepting scenario. The new value takes effect with the module that the
    // second map starts, and that module then refuses her.
    Cvar::SetValue("test.sgame.scenario", "game-deny");
    NextFrame();
    Run(std::string("map ") + kMap);
    EXPECT_EQ(Slot(0).state, clientState_t::CS_ZOMBIE);
    // The refused client still has the reason queued as a reliable command, which is why the slot
    // is a zombie and not yet free.
    EXPECT_THAT(Pending(Slot(0)), Contains(std::string("disconnect \"") + SGame::kDenyReason + "\"\n"));
}

TEST_F(SpawnServer, MapRestartRunsOncePerFrameAndPutsEveryClientInTheWorld)
{
    Run(std::string("map ") + kMap);
    Run("map_restart");
    EXPECT_EQ(CountEvents("shutdown"), 0) << "the map started in this very frame";

    // Ann stays in CS_CONNECTED and Bob becomes active, so the restart meets one client in each
    // state.
    Connect("Ann");
    Connect("Bob");
    Prime(Slot(1));
    SV_ClientEnterWorld(Slot(1), userCommand_t {});
    const int snapFlag = svs.snapFlagServerBit;
    const int restartedId = levelState.restartedServerId;
    const int time = svs.time;

    NextFrame();
    Run("map_restart");
    Run("map_restart");
    // The new module's events: it started once and nobody shut it down.
    EXPECT_EQ(CountEvents("startup"), 1);
    EXPECT_EQ(CountEvents("init"), 1);
    // A second restart in this frame would flip the bit back to its old value.
    EXPECT_EQ(svs.snapFlagServerBit, snapFlag ^ 4);
    EXPECT_EQ(levelState.serverId, MapServerTest::testFrameTime);
    EXPECT_EQ(Cvar::GetValue("sv_serverid"), std::to_string(MapServerTest::testFrameTime));
    // This id stays at that of the map start, 1000, while serverId moves on to 1050.
    EXPECT_EQ(levelState.restartedServerId, restartedId);
    // One restart runs 700 ms of game time; had the repeated command run as well, the difference
    // would be 1400.
    EXPECT_EQ(svs.time, time + 700);
    EXPECT_EQ(levelState.state, serverState_t::SS_GAME);
    EXPECT_FALSE(levelState.restarting);
    EXPECT_EQ(CountLogged("----- Server Initialization -----"), 1) << "no reload";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Slot(i).state, clientState_t::CS_ACTIVE) << "also the client still connecting";
        EXPECT_THAT(Pending(Slot(i)), Contains(kMapRestartCommand));
        EXPECT_THAT(Events(), Contains("begin " + std::to_string(i)));
    }

    // A changed sv_maxclients turns the restart into a whole map start.
    Cvar_Set("sv_maxclients", "6");
    NextFrame();
    Run("map_restart");
    EXPECT_EQ(CountLogged("sv_maxclients variable change — restarting."), 1);
    EXPECT_EQ(CountLogged("----- Server Initialization -----"), 2);
    EXPECT_EQ(svs.clients.size(), 6u);
    EXPECT_EQ(Cvar::GetValue("pakname"), "map-hydronex2");
    // A whole map start sends the client back to wait for a new gamestate, whereas the plain
    // restart above left her active.
    EXPECT_EQ(Slot(0).state, clientState_t::CS_CONNECTED);
}

TEST_F(SpawnServer, MapRestartDropsTheClientsTheNewGameRefuses)
{
    // Called directly, so that the check does not depend on map_restart being registered as a
    // command.
    SV_MapRestart_f();
    EXPECT_EQ(CountLogged("Server is not running."), 1) << "the command body without a server";

    Run(std::string("map ") + kMap);
    Connect("Ann");
    Cvar::SetValue("test.sgame.scenario", "game-deny");
    NextFrame();
    Run("map_restart");
    EXPECT_EQ(Slot(0).state, clientState_t::CS_ZOMBIE);
    // The log line carries the game's own reason, so the operator can see why client 0 went.
    EXPECT_EQ(CountLogged("SV_MapRestart_f: dropped client 0: denied!"), 1);
}

TEST_F(SpawnServer, ShutdownTellsTheRemoteClientsTwiceAndReleasesEverything)
{
    Run(std::string("map ") + kMap);
    Connect("Ann");
    Connect("Bob");
    // This slot is filled in by hand to stand for a player in the same process; no Python client
    // is behind it.
    serverClient_t& local = Slot(2);
    local.netchan.remoteAddress.type = Net::AddressType::Loopback;
    local.state = clientState_t::CS_ACTIVE;
    (void)SV_IssueChallenge(Slot(0).netchan.remoteAddress);
    // The two connects have used up their own challenges, so the one issued by hand is the only
    // one left. It has to exist for the later count of 0 to prove anything.
    ASSERT_EQ(SV_ChallengeCount(), 1u);
    const int heartbeats = SV_HeartbeatRequests();

    SV_ShutdownNotify("Server was killed.");
    // Each round queues a print and a disconnect, and there are two rounds, hence four commands
    // for each remote client.
    const std::vector<std::string> told = {"print \"Server was killed.\"", "disconnect", "print \"Server was killed.\"", "disconnect"};
    EXPECT_EQ(Pending(Slot(0)), told);
    EXPECT_EQ(Pending(Slot(1)), told);
    EXPECT_THAT(Pending(local), ElementsAre()) << "the loopback client is told in-process";
    EXPECT_FALSE(gvm.IsActive());
    EXPECT_EQ(SV_HeartbeatRequests(), heartbeats + 1);
    EXPECT_EQ(SV_LastHeartbeatGame(), "Tallowmere-dead");

    SV_Shutdown("Server was killed.");
    EXPECT_EQ(CountLogged("----- Server Shutdown -----"), 2);
    // Compared as whole lines, because CountLogged matches line ends and would also count the
    // longer dashed line from the map start.
    EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), "---------------------------"), 1);
    EXPECT_EQ(Cvar::GetValue("sv_running"), "0");
    EXPECT_EQ(svs.serverLoad, -1.0f);
    EXPECT_TRUE(svs.clients.empty());
    EXPECT_FALSE(svs.initialized);
    EXPECT_EQ(levelState.state, serverState_t::SS_DEAD);
    EXPECT_EQ(SV_ChallengeCount(), 0u);
    EXPECT_EQ(cm.numLeafs, 0);
    for (const char* name : {"fieldinfo", "heartbeat", "map_restart", "serverinfo", "systeminfo"})
        EXPECT_FALSE(Cmd::CommandExists(name)) << name;
    // The status command outlives the server, so the operator gets an answer instead of an unknown
    // command.
    ASSERT_TRUE(Cmd::CommandExists("status"));
    Run("status");
    EXPECT_EQ(CountLogged("Server is not running."), 1);

    // Nothing runs now: a second shut-down does nothing, and a map starts afresh.
    SV_Shutdown("again");
    // Still 2, so the repeated call logged nothing.
    EXPECT_EQ(CountLogged("----- Server Shutdown -----"), 2);
    Run(std::string("map ") + kMap);
    EXPECT_EQ(Cvar::GetValue("sv_running"), "1");
}

TEST_F(SpawnServer, StatusShowsTheServerAndEveryOccupiedSlot)
{
    Run(std::string("map ") + kMap);
    Connect("Ann");
    Connect("Bob");
    Connect("Cid");
    Prime(Slot(0));
    SV_ClientEnterWorld(Slot(0), userCommand_t {});
    // The values from here on are planted to exercise each form of the connection column: a ping,
    // ZOMBIE and ERROR.
    Slot(0).ping = 48;
    const int32_t score = 17;
    // The game module owns this memory, and status reads the score at byte 16 of a client's
    // record. Slot 0 is the first record, so no further offset is needed.
    std::memcpy(levelState.gameClients + 16, &score, sizeof(score));
    SV_DropClient(Slot(1), "left");
    Prime(Slot(2));
    SV_ClientEnterWorld(Slot(2), userCommand_t {});
    Slot(2).ping = -1000000000;
    svs.time = 3599 * 1000;
    // One busy second out of four in total gives the 25% below.
    svs.lastBusySeconds = 1.0;
    svs.lastIdleSeconds = 3.0;

    Cmd::test::CapturingEnvironment env;
    Cmd::ExecuteCommand("status", false, &env);
    // One text holds the header with the column titles, three hold the slots and one the end line;
    // the free slot 3 prints nothing.
    ASSERT_EQ(env.printed.size(), 5u);
    // The zombie in slot 1 still counts as occupied, so the header says 3 of 4 players.
    EXPECT_EQ(env.printed[0],
        "(begin server status)\nhostname: Tallowmere 0.54.1 Server\nversion:  Tallowmere 0.54.1 on Vexmor Engine 0.54.1\n"
        "protocol: 86\ncpu:      25%\ntime:     59:59\nmap:      hydronex2\nplayers:  3 / 4\n"
        "num score connection address                port   name\n"
        "--- ----- ---------- ---------------------- ------ ----");
    // The port column shows the qport from the connect command, not the UDP port. The fixture
    // hands out 1000 plus the number of players so far, so Ann has 1001.
    EXPECT_EQ(env.printed[1], "  0    17         48 127.0.0.1              1001   Ann");
    EXPECT_EQ(env.printed[2], "  1     0     ZOMBIE 127.0.0.1              1002   ") << "a dropped client's userinfo is gone";
    EXPECT_EQ(env.printed[3], "  2     0      ERROR 127.0.0.1              1003   Cid");
    EXPECT_EQ(env.printed[4], "(end server status)");

    // A client that has not had its gamestate yet.
    Connect("Dee");
    svs.time = 61 * 60 * 1000;
    env.printed.clear();
    Cmd::ExecuteCommand("status", false, &env);
    ASSERT_EQ(env.printed.size(), 6u);
    EXPECT_THAT(env.printed[0], HasSubstr("\ntime:     01:01:00\n"));
    EXPECT_THAT(env.printed[0], HasSubstr("\nplayers:  4 / 4\n"));
    // Dee gets slot 3 and not Bob's, since a zombie still holds its slot.
    EXPECT_EQ(env.printed[4], "  3     0  CONNECTED 127.0.0.1              1004   Dee");

    // The operator asks through the remote console: the whole table comes back in one reply.
    Cvar::SetValue("rcon.server.password", "secret");
    Cvar::SetValue("server.private", "0");
    std::string hex;
    // The Python client takes raw packets as hex digits. The cast to unsigned char keeps a
    // negative char from being widened to eight digits.
    for (char c : std::string("rcon secret status"))
        hex += Str::Format("%02x", static_cast<unsigned char>(c));
    // The reply is a "print" line followed by each text with its own newline. The texts are those
    // of the console run above; nothing has moved svs.time since, so both tables must agree.
    std::string expected = "print\n";
    for (const std::string& text : env.printed)
        expected += text + "\n";
    EXPECT_EQ(players.front()->Ask("oob " + hex), expected);
    // The fixture's TearDown restores server.private but does not touch the password, so the test
    // clears it here.
    Cvar::SetValue("rcon.server.password", "");
}

TEST(StatusTime, MinutesAndSecondsWithHoursFromTheFirstHour)
{
    // Part seconds are cut off, so 59999 ms is 00:59. The hours appear at exactly 3600 seconds and
    // may grow past two digits, as 100 hours show.
    const std::pair<int, const char*> cases[] = {
        {0, "00:00"}, {59999, "00:59"}, {3599 * 1000, "59:59"}, {3600 * 1000, "01:00:00"},
        {3605 * 1000, "01:00:05"}, {61 * 60 * 1000, "01:01:00"}, {100 * 3600 * 1000, "100:00:00"},
    };
    for (const auto& [milliseconds, text] : cases) {
        SCOPED_TRACE(milliseconds);
        EXPECT_EQ(SV_StatusTimeText(milliseconds), text);
    }
}

TEST_F(SpawnServer, InfoHeartbeatAndFieldinfoCommands)
{
    // Both bodies are called directly, and each must log its refusal once, which makes 2.
    SV_Serverinfo_f();
    SV_Systeminfo_f();
    EXPECT_EQ(CountLogged("Server is not running."), 2);
    EXPECT_EQ(SV_CpuShare(), 0.0) << "nothing measured yet";

    Run(std::string("map ") + kMap);
    Run("serverinfo");
    EXPECT_EQ(CountLogged("Server info settings:"), 1);
    // The name is padded to 20 characters and its value follows on a line of its own.
    EXPECT_THAT(capture.Text(), HasSubstr("\nmapname             \nhydronex2\n"));
    Run("systeminfo");
    EXPECT_EQ(CountLogged("System info settings:"), 1);
    EXPECT_THAT(capture.Text(), HasSubstr("\nsv_serverid         \n1000\n"));

    // The map start may have asked for heartbeats too, so the command is measured against the
    // count just before it.
    const int heartbeats = SV_HeartbeatRequests();
    Run("heartbeat");
    EXPECT_EQ(SV_HeartbeatRequests(), heartbeats + 1);

    Run("fieldinfo");
    EXPECT_EQ(CountLogged("Entitystate fields in order of priority"), 1);
    EXPECT_EQ(CountLogged("Playerstate fields in order of priority"), 1);
    EXPECT_EQ(CountLogged("{ PSF(stats), 99 },"), 1) << "the table the test game reported";
}

} // namespace
