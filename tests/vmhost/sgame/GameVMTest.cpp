// The server's sgame host against the test game: the start, the game's events, its shared
// records as the server reads them, and the shut-down, in each form the module runs in.

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/collision/CollisionModel.h"
#include "engine/collision/LoadMap.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/ErrorsTesting.h"
#include "engine/core/os/Clock.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/network/DeltaState.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetFields.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/game/GameVM.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/clients/Userinfo.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/SharedMemory.h"
#include "engine/vmhost/Writer.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/game/SGame.h"

namespace {

using Sys::detail::DropMessage;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using TestModule::SGame;

constexpr int kSlots = 4;

std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size())
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The module form by vm.sgame.type: 3 a library on a thread, 2 an executable, 1 the
// executable through the NaCl loader stand-in. The module fixture gives the home and
// library paths and puts the vm.* and test.* cvars back.
class GameVMTest : public ModuleTest::ModuleFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        Cvar::SetValue("vm.sgame.type", std::to_string(GetParam()));
        Scenario("game");
        Cvar_Get("sv_maxclients", "20", 0);
        Cvar_Set("sv_maxclients", std::to_string(kSlots).c_str());
        SV_AllocateClients();
        levelState.state = serverState_t::SS_GAME;
    }

    void TearDown() override
    {
        SV_StopGameVM();
        CM_ClearMap();
        FS::PakPath::ClearPaks();
        SV_ClearServer();
        SV_ClearServerStatic();
        SV_SetIsClientFunction(nullptr);
        Cvar_Set("sv_maxclients", "20");
        Cvar::SetValueForce("sv_cheats", "on");
        Cvar::SetValue("test.sgame.events", "");
        ModuleFixture::TearDown();
    }

    static void Scenario(const std::string& name) { Cvar::SetValue("test.sgame.scenario", name); }

    // What the game reported, oldest first.
    static std::vector<std::string> Events() { return Split(Cvar::GetValue("test.sgame.events"), "; "); }

    static void StartGame()
    {
        gvm.Start();
        SV_InitGameVM();
    }

    // A player over the loopback, connected; set up before the game runs, which would hear
    // of the userinfo.
    static serverClient_t& Player(int clientNum, const char* name)
    {
        serverClient_t& client = svs.clients[static_cast<size_t>(clientNum)];
        netAddress_t loopback;
        loopback.type = Net::AddressType::Loopback;
        Netchan_Setup(netSource_t::server, client.netchan, loopback, 1000 + clientNum);
        SV_SetUserinfo(clientNum, (std::string("\\name\\") + name).c_str());
        client.state = clientState_t::CS_PRIMED;
        return client;
    }

    template <typename T>
    static T At(const void* record, size_t offset)
    {
        T value;
        std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(T));
        return value;
    }
};

TEST_P(GameVMTest, StartAndInitSendTheirMessagesInOrderAndInstallTheTable)
{
    Cvar::SetValueForce("sv_cheats", "off");
    SV_SetIsClientFunction([] { return false; });
    levelState.time = 1234;
    const int before = Sys::Milliseconds();
    StartGame();
    const int after = Sys::Milliseconds();

    std::vector<std::string> events = Events();
    ASSERT_EQ(events.size(), 3u);
    int startTime = -1, seed = -1;
    ASSERT_EQ(std::sscanf(events[0].c_str(), "startup %d", &startTime), 1) << events[0];
    EXPECT_THAT(events[1], MatchesRegex("init 1234 [0-9]+ cheats=0 client=0"));
    ASSERT_EQ(std::sscanf(events[1].c_str(), "init 1234 %d", &seed), 1) << events[1];
    EXPECT_EQ(events[2], "netcode");
    for (int time : { startTime, seed }) {
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
    }

    EXPECT_EQ(PlayerStateSize(), SGame::kPlayerStateSize);
    ASSERT_EQ(PlayerStateFields().size(), 11u);
    EXPECT_EQ(PlayerStateFields()[7].name, "stats");
    EXPECT_EQ(PlayerStateFields()[7].bits, 99);
    EXPECT_EQ(PlayerStateFields()[7].offset, 20);

    // Located twice: a new region for the player slots, then the current one with the
    // spawned entities.
    EXPECT_EQ(levelState.gameEntities, gvm.SharedRegion().Base());
    EXPECT_EQ(levelState.numEntities, kSlots + SGame::kSpawnedEntities);
    EXPECT_EQ(levelState.gentitySize, SGame::kEntitySize);
    EXPECT_EQ(levelState.gameClientSize, SGame::kClientSize);
}

TEST_P(GameVMTest, TheGameReadsTheEntityTextOfTheMapFromItsStart)
{
    FS::PakInfo pak {"legacy", "", std::nullopt, FS::PAK_ZIP, "/usr/share/games/openarena/baseoa/pak6-patch085.pk3"};
    FS::PakPath::LoadPak(pak, std::nullopt, "", FS::PakPath::Dependencies::Skip);
    CM_LoadMap("hydronex2");
    const std::string text = cm.entityString;
    const auto braces = std::count(text.begin(), text.end(), '{');
    ASSERT_GT(braces, 1);
    Scenario("game-entities");
    StartGame();
    EXPECT_THAT(Events(), ::testing::Contains("entities " + std::to_string(braces) + " first={"));
}

TEST_P(GameVMTest, EveryEventReachesTheGameWithItsArguments)
{
    serverClient_t& client = Player(1, "Ann");
    StartGame();

    char reason[1024] = "untouched";
    EXPECT_FALSE(SV_GameClientConnect(reason, 1, true, false));
    EXPECT_STREQ(reason, "untouched");
    userCommand_t command {};
    SV_ClientEnterWorld(client, command);
    SV_UpdateUserinfo_f(client, Cmd::Args("userinfo \\name\\Bob"));
    SV_GameClientCommand(1, "say hello there");
    SV_GameClientThink(1);
    SV_GameClientThink(1);
    SV_GameRunFrame(50);

    // The player, moved twice, as the server reads the game's records.
    sharedEntity* player = SV_GentityNum(1);
    EXPECT_EQ(client.gentity, player);
    EXPECT_TRUE(player->r.inWorld);
    EXPECT_EQ(player->s.origin[0], 2 * SGame::kStep);
    EXPECT_EQ(At<int32_t>(player, 444), 2) << "the game's own bytes past the server's part";
    const playerState_t* ps = SV_GameClientNum(1);
    EXPECT_EQ(At<float>(ps, 0), 2 * SGame::kStep);
    EXPECT_EQ(At<int32_t>(ps, 80), SGame::kViewHeight);
    EXPECT_EQ(At<int32_t>(ps, 84), 1);
    // The spawned entities, advanced by the frame.
    for (int i = 0; i < SGame::kSpawnedEntities; ++i) {
        SCOPED_TRACE(i);
        const sharedEntity* entity = SV_GentityNum(kSlots + i);
        EXPECT_TRUE(entity->r.inWorld);
        EXPECT_EQ(entity->s.number, kSlots + i);
        EXPECT_EQ(entity->s.time, 50);
        EXPECT_EQ(entity->s.origin[0], 100.0f * static_cast<float>(i + 1));
        EXPECT_EQ(entity->s.origin[2], 1.0f);
        EXPECT_EQ(entity->r.area, -1);
    }

    // The installed table codes the game's player state.
    uint8_t buffer[4096];
    msg_t message;
    MSG_Init(&message, buffer, sizeof(buffer));
    MSG_WriteDeltaPlayerstate(&message, nullptr, ps);
    MSG_BeginReading(&message);
    playerState_t received {};
    MSG_ReadDeltaPlayerstate(&message, nullptr, &received);
    EXPECT_EQ(std::memcmp(&received, ps, SGame::kPlayerStateSize), 0);

    SV_DropClient(client, "was dropped");
    EXPECT_FALSE(player->r.inWorld);
    SV_ShutdownGameProgs(true);

    const std::vector<std::string> events = Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(events.begin() + 3, events.end()),
        ElementsAre("connect 1 first=1 bot=0", "begin 1", "userinfo 1", "command 1 say hello there",
            "disconnect 1", "shutdown restart=1"));
    EXPECT_FALSE(gvm.IsActive());
    EXPECT_EQ(gvm.SharedRegion().Fd(), -1);
    EXPECT_EQ(levelState.gameEntities, nullptr);
    EXPECT_EQ(levelState.gameClients, nullptr);
    EXPECT_EQ(gameClientMessages.clientBegin, nullptr);
    EXPECT_EQ(DropMessage([] { (void)SV_GentityNum(1); }), "SV_GentityNum: bad num 1");
}

TEST_P(GameVMTest, ARefusedConnectGivesTheGamesReason)
{
    struct Case {
        const char* scenario;
        std::string reason; // as the caller's 1024-byte buffer holds it
    };
    for (const Case& c : { Case { "game-deny", SGame::kDenyReason }, Case { "game-denylong", std::string(1023, 'x') } }) {
        SCOPED_TRACE(c.scenario);
        Scenario(c.scenario);
        StartGame();
        char reason[1024 + 16];
        std::memset(reason, '#', sizeof(reason));
        EXPECT_TRUE(SV_GameClientConnect(reason, 2, false, true));
        EXPECT_EQ(std::string(reason), c.reason);
        EXPECT_EQ(reason[1024], '#') << "written past the buffer";
        EXPECT_EQ(Events().back(), "connect 2 first=0 bot=1");
        SV_ShutdownGameProgs(false);
    }
}

TEST_P(GameVMTest, ADropDuringShutdownIsLoggedAndTheModuleStillStops)
{
    Scenario("game-dropshutdown");
    StartGame();
    {
        CaptureTarget capture;
        SV_ShutdownGameProgs(false);
        EXPECT_THAT(capture.lines, ::testing::Contains("Error during sgame shutdown: SGame VM: the test game will not stop"));
    }
    EXPECT_FALSE(gvm.IsActive());
    EXPECT_EQ(levelState.gameEntities, nullptr);

    Scenario("game");
    StartGame();
    EXPECT_EQ(Events().size(), 3u) << "a new game started";
    EXPECT_NE(levelState.gameEntities, nullptr);
}

// A refused location leaves the game's later messages unread in the engine's end, which the
// module's stop then closes: the game's next read fails. A module process ends on that; the
// test module on a thread of the test cannot survive it (a drop off its main thread is
// fatal), so only the process forms run here.
using GameVMProcessTest = GameVMTest;

TEST_P(GameVMProcessTest, ABadLocationEndsTheGameInit)
{
    struct Case {
        const char* scenario;
        const char* drop;
    };
    for (const Case& c : { Case { "game-short", "SV_LocateGameData: Shared memory region too small" },
             Case { "game-badsize", "SV_LocateGameData: Invalid game data parameters" },
             // Refused when the netcode table tells the player state's size.
             Case { "game-smallclients", "SV_LocateGameData: Invalid game data parameters" } }) {
        SCOPED_TRACE(c.scenario);
        Scenario(c.scenario);
        gvm.Start();
        EXPECT_EQ(DropMessage([] { SV_InitGameVM(); }), c.drop);
        SV_ShutdownGameProgs(false);
        EXPECT_FALSE(gvm.IsActive());
        EXPECT_EQ(levelState.gameEntities, nullptr);
    }
}

TEST_P(GameVMTest, TheSyscallLogShowsTheCallsAndTheNestedLocates)
{
    Cvar::SetValue("vm.sgame.logSyscalls", "on");
    StartGame();
    SV_GameRunFrame(50);
    gvm.CloseSyscallLog();

    std::ifstream file(home + "/sgame.syscallLog");
    std::vector<std::string> lines;
    long long lastTime = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string direction, phase;
        int major = -1, minor = -1;
        long long time = -1;
        ASSERT_TRUE(fields >> direction >> phase >> major >> minor >> time) << line;
        EXPECT_GE(time, lastTime) << line;
        lastTime = time;
        // The game's reports through the cvar services come between.
        if (major != 4)
            lines.push_back(direction + " " + phase + " " + std::to_string(major) + " " + std::to_string(minor));
    }
    EXPECT_THAT(lines,
        ElementsAre("E->V start 0 0", "E->V end 0 0", "E->V start 0 1", "V->E start 0 0", "V->E end 0 0",
            "V->E start 0 1", "V->E end 0 1", "E->V end 0 1", "E->V start 2 0", "E->V end 2 0", "E->V start 0 9",
            "E->V end 0 9"));
}

// The host's own system calls, served straight from a message, without a module.
class GameVMSyscallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Cvar_Get("sv_maxclients", "20", 0);
        Cvar_Set("sv_maxclients", std::to_string(kSlots).c_str());
    }
    void TearDown() override
    {
        // No module runs: the shut-down call fails, and the region still closes.
        SV_ShutdownGameProgs(false);
        SV_ClearServer();
        Cvar_Set("sv_maxclients", "20");
    }

    // A locate message of the module: the values, and the region's descriptor (a copy the
    // reader owns) when there is one.
    static IPC::Reader Message(const IPC::SharedMemory* region, int32_t numEntities, int32_t entitySize, int32_t clientSize)
    {
        IPC::Writer writer;
        writer.Write(numEntities);
        writer.Write(entitySize);
        writer.Write(clientSize);
        IPC::Reader reader;
        reader.AppendData(writer.Data().data(), writer.Data().size());
        if (region)
            reader.AppendHandle({ dup(region->Fd()), IPC::HandleTag::SharedMemory, 0, region->Size() });
        return reader;
    }

    static constexpr uint64_t kRegionSize = 8192 * uint64_t { SGame::kEntitySize } + kSlots * uint64_t { SGame::kClientSize };
};

TEST_F(GameVMSyscallTest, ANewRegionReplacesTheOldOneAndTheCurrentOneCanBeLocatedAgain)
{
    IPC::SharedMemory first = IPC::SharedMemory::CreateMapped(kRegionSize);
    gvm.QVMSyscall(0, Message(&first, 4, SGame::kEntitySize, SGame::kClientSize), gvm.GetChannel());
    const int firstFd = gvm.SharedRegion().Fd();
    EXPECT_EQ(levelState.gameEntities, gvm.SharedRegion().Base());
    gvm.QVMSyscall(1, Message(nullptr, 9, SGame::kEntitySize, SGame::kClientSize), gvm.GetChannel());
    EXPECT_EQ(levelState.numEntities, 9);

    IPC::SharedMemory second = IPC::SharedMemory::CreateMapped(kRegionSize);
    gvm.QVMSyscall(0, Message(&second, 5, SGame::kEntitySize, SGame::kClientSize), gvm.GetChannel());
    EXPECT_EQ(fcntl(firstFd, F_GETFD), -1) << "the first region was not closed";
    EXPECT_EQ(levelState.gameEntities, gvm.SharedRegion().Base());
    EXPECT_EQ(levelState.numEntities, 5);

    // A refused region leaves nothing pointing into the one it replaced.
    IPC::SharedMemory small = IPC::SharedMemory::CreateMapped(kRegionSize - 1);
    EXPECT_EQ(DropMessage([&] { gvm.QVMSyscall(0, Message(&small, 5, SGame::kEntitySize, SGame::kClientSize), gvm.GetChannel()); }),
        "SV_LocateGameData: Shared memory region too small");
    EXPECT_EQ(levelState.gameEntities, nullptr);
}

// A handle that claims the size the locate call needs for an object that holds less: the
// engine would raise SIGBUS touching the entities past the object's end.
TEST_F(GameVMSyscallTest, ARegionShorterThanItsHandleClaimsIsRefused)
{
    IPC::SharedMemory small = IPC::SharedMemory::CreateMapped(4096);
    IPC::Reader reader = Message(nullptr, 5, SGame::kEntitySize, SGame::kClientSize);
    reader.AppendHandle({ dup(small.Fd()), IPC::HandleTag::SharedMemory, 0, kRegionSize });
    EXPECT_EQ(DropMessage([&] { gvm.QVMSyscall(0, std::move(reader), gvm.GetChannel()); }),
        "IPC: Failed to map shared memory object of size " + std::to_string(kRegionSize)
            + ": the object is smaller than that");
    EXPECT_EQ(levelState.gameEntities, nullptr);
    EXPECT_EQ(gvm.SharedRegion().Fd(), -1);
}

TEST_F(GameVMSyscallTest, UnknownCallsDrop)
{
    EXPECT_EQ(DropMessage([] { gvm.QVMSyscall(21, IPC::Reader(), gvm.GetChannel()); }), "Bad game system trap: 21");
    EXPECT_EQ(DropMessage([] { gvm.Syscall(IPC::MessageId(8, 0), IPC::Reader(), gvm.GetChannel()); }),
        "Bad major game syscall number: 8");
    EXPECT_EQ(DropMessage([] { gvm.QVMSyscall(1, IPC::Reader(), gvm.GetChannel()); }), "IPC: Unexpected end of message");
}

std::string FormName(const ::testing::TestParamInfo<int>& info)
{
    switch (info.param) {
    case 3:
        return "Library";
    case 2:
        return "Executable";
    default:
        return "Loader";
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, GameVMTest, ::testing::Values(3, 2, 1), FormName);
INSTANTIATE_TEST_SUITE_P(Forms, GameVMProcessTest, ::testing::Values(2, 1), FormName);

} // namespace
