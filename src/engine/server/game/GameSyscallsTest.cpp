// The sgame system calls as the module sends them: each request goes over a real channel to
// the host's table, and the test reads the reply the module would get.

#include "engine/server/game/GameSyscalls.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/collision/Areas.h"
#include "engine/collision/CollisionModel.h"
#include "engine/collision/LoadMap.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/server/game/BotDebugDraw.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/game/Configstrings.h"
#include "engine/server/records/GameData.h"
#include "engine/server/game/GameVM.h"
#include "engine/server/clients/ReliableCommands.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/testing/ServerFixture.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/SharedMemory.h"
#include "engine/vmhost/testing/ServicesPeer.h"

namespace {

using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;
using Sys::detail::DropMessage;

// The calls as the module's side of the protocol writes them.
using AdjustPortal = Message<MessageId(0, 2), int32_t, bool>;
using DropClient = SyncMessage<Message<MessageId(0, 3), int32_t, std::string>>;
using SendCommand = SyncMessage<Message<MessageId(0, 4), int32_t, std::string>>;
using SetConfigstring = Message<MessageId(0, 5), int32_t, std::string>;
using GetConfigstring = SyncMessage<Message<MessageId(0, 6), int32_t, int32_t>, Reply<std::string>>;
using NoOperation = Message<MessageId(0, 7)>;
using SetUserinfo = Message<MessageId(0, 8), int32_t, std::string>;
using GetUserinfo = SyncMessage<Message<MessageId(0, 9), int32_t, int32_t>, Reply<std::string>>;
using GetServerinfo = SyncMessage<Message<MessageId(0, 10), int32_t>, Reply<std::string>>;
using GetUsercmd = SyncMessage<Message<MessageId(0, 11), int32_t>, Reply<std::vector<uint8_t>>>;
using GetEntityToken = SyncMessage<Message<MessageId(0, 12)>, Reply<bool, std::string>>;
using RsaChallengeCall = SyncMessage<Message<MessageId(0, 13), std::string>, Reply<int32_t, std::string, std::string>>;
using MD5Call = SyncMessage<Message<MessageId(0, 14), int32_t, std::vector<uint8_t>, int32_t>, Reply<std::string>>;
using GetPubkey = SyncMessage<Message<MessageId(0, 15), int32_t, int32_t>, Reply<std::string>>;
using FormatTime = SyncMessage<Message<MessageId(0, 16), int32_t, std::string, int32_t, int32_t, int32_t, int32_t,
                                   int32_t, int32_t, int32_t, int32_t, int32_t>,
    Reply<std::string>>;
using BotAllocate = SyncMessage<Message<MessageId(0, 17)>, Reply<int32_t>>;
using BotFree = Message<MessageId(0, 18), int32_t>;
using BotConsoleMessage = SyncMessage<Message<MessageId(0, 19), int32_t, int32_t>, Reply<int32_t, std::string>>;
using BotDebugDrawCall = Message<MessageId(0, 20), std::vector<uint8_t>>;

constexpr const char* kPak085 = "/usr/share/games/openarena/baseoa/pak6-patch085.pk3";
// The region is laid out in steps of the engine's own struct, so the tests can write entities
// through that type.
constexpr int32_t kEntitySize = sizeof(sharedEntity);
// No test here looks inside a player state; the size only has to agree between the region and
// SV_LocateGameData.
constexpr int32_t kClientSize = 128;

// The major number is ignored because the tests here send major 0 only. The call enters through
// gvm rather than SV_GameSyscall, so the way into the table is tested as well.
void ServeHostCall(uint32_t, uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    gvm.QVMSyscall(minor, std::move(reader), channel);
}

// The standard output of the system's python3 running the RSA peer beside this file.
std::string RunRsaPeer(std::vector<std::string> arguments)
{
    std::vector<std::string> words = {VEXMOR_SYSTEM_PYTHON, VEXMOR_SOURCE_DIR "/src/engine/server/testdata/rsa_peer.py"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in words, so words must not change between here and the
    // spawn; a null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    // With O_CLOEXEC the child loses both original pipe ends when it starts the program. The copy
    // that dup2 makes as descriptor 1 does not carry the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return "";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    // posix_spawn returns its error instead of setting errno, and pid means something only when
    // the result is 0.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    // The parent's write end is closed by now, otherwise read would never report the end. The
    // output is drained before waitpid, since a child blocked on a full pipe would not exit.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof(buffer))) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    // This start value is never examined after a failed spawn, because the check below tests
    // spawned first.
    int status = -1;
    if (spawned == 0)
        ::waitpid(pid, &status, 0);
    EXPECT_TRUE(spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the RSA peer failed";
    // Trailing newlines are removed so that the text can be compared with a reply or sent on as a
    // key.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Plays the module's side of the calls: SetUp builds the shared memory a module would report and
// hands it to the server, and Call sends one message and returns its reply as a tuple. CallDrop
// does the same for calls expected to fail and returns the drop's text. Entity gives the tests the
// module's view of the region, so what they write there is what the server reads.
class GameSyscallsTest : public ServerTest::ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // All entities come first and one player state per slot follows; the products are taken in
        // 64 bits.
        m_region = IPC::SharedMemory::CreateMapped(
            static_cast<uint64_t>(kEntitySize) * kMaxGentities + static_cast<uint64_t>(kClientSize) * ServerTest::kSlots);
        // 0 is a valid area number, so every entity is put in no area until a test places it.
        for (int i = 0; i < kMaxGentities; ++i) {
            Entity(i).r.area = -1;
            Entity(i).r.area2 = -1;
        }
        // The entity count reported is just the number of slots, though the region has room for
        // kMaxGentities; the portal test still uses entity 40.
        SV_LocateGameData(m_region, ServerTest::kSlots, kEntitySize, kClientSize);
    }

    void TearDown() override
    {
        // The server's records are cleared while the region is still mapped, since members are
        // destroyed only after TearDown. The draw function, the map and the paks are global as
        // well and would reach the next test.
        SV_ClearGameData();
        SV_SetBotDebugDrawFunction(nullptr);
        CM_ClearMap();
        FS::PakPath::ClearPaks();
        ServerFixture::TearDown();
    }

    sharedEntity& Entity(int number) const
    {
        // Entity n starts n times kEntitySize bytes from the base, where the server looks for it
        // too.
        return *reinterpret_cast<sharedEntity*>(static_cast<uint8_t*>(m_region.Base()) + static_cast<size_t>(number) * kEntitySize);
    }

    template <typename Msg, typename... Args>
    typename Msg::Results Call(Args&&... args)
    {
        // The result is a tuple even for a single reply value, hence the std::get<0> in the tests.
        return m_peer.Call<Msg>(ServeHostCall, std::forward<Args>(args)...);
    }

    // The drop the call raises, or "<no drop>".
    template <typename Msg, typename... Args>
    std::string CallDrop(Args... args)
    {
        // The reply is discarded: only the drop's text matters, and a call that completes gives
        // "<no drop>".
        return DropMessage([&] { Call<Msg>(args...); }, "<no drop>");
    }

    static void LoadRealMap()
    {
        FS::PakInfo pak {"legacy", "", std::nullopt, FS::PAK_ZIP, kPak085};
        // Dependencies are skipped, so this one pak has to hold all that the map needs.
        FS::PakPath::LoadPak(pak, std::nullopt, "", FS::PakPath::Dependencies::Skip);
        CM_LoadMap("hydronex2");
    }

    IPCTest::ServicesPeer m_peer;
    IPC::SharedMemory m_region;
};

TEST_F(GameSyscallsTest, GetCallsCutTheirTextToTheBuffer)
{
    // 1023 is the last valid index; the next test shows 1024 dropping.
    levelState.configstrings[1023] = "abcdef";
    Human(1, "Ann");
    // Sixteen characters, so a buffer of 17 holds the key exactly.
    Slot(2).publicKey = "0123456789abcdef";
    // A cvar of the test's own gives the server info a known pair to look for.
    Cvar_Get("test.sgcalls.info", "value", Cvar::ServerInfo);
    // The long read serves as the reference for the short one: 8 bytes must give its first seven
    // characters.
    const std::string info = std::get<0>(Call<GetServerinfo>(1024));
    ASSERT_NE(info.find("\\test.sgcalls.info\\value"), std::string::npos) << info;

    struct Case {
        const char* what;
        std::function<std::string()> call;
        std::string expected;
    };
    // The calls are stored as functions so that each runs inside the loop, under its own trace.
    const Case cases[] = {
        {"configstring 1023, 4 bytes", [&] { return std::get<0>(Call<GetConfigstring>(1023, 4)); }, "abc"},
        {"configstring, 1 byte", [&] { return std::get<0>(Call<GetConfigstring>(1023, 1)); }, ""},
        {"configstring, room to spare", [&] { return std::get<0>(Call<GetConfigstring>(1023, 100)); }, "abcdef"},
        {"userinfo, 6 bytes", [&] { return std::get<0>(Call<GetUserinfo>(1, 6)); }, "\\name"},
        {"server info, 8 bytes", [&] { return std::get<0>(Call<GetServerinfo>(8)); }, info.substr(0, 7)},
        {"public key, 5 bytes", [&] { return std::get<0>(Call<GetPubkey>(2, 5)); }, "0123"},
        {"public key, all", [&] { return std::get<0>(Call<GetPubkey>(2, 17)); }, "0123456789abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.expected);
    }
}

TEST_F(GameSyscallsTest, BadIndexClientOrBufferSizeDrops)
{
    struct Case {
        std::string drop;
        std::string expected;
    };
    // Here the calls run while the table is being built, and the loop only compares texts. Client
    // 4 is the first number past the slots. The last three drops come from the functions that own
    // those records, not from the table's file.
    const Case cases[] = {
        {CallDrop<GetConfigstring>(1024, 10), "SV_GetConfigstring: bad index 1024"},
        {CallDrop<GetConfigstring>(-1, 10), "SV_GetConfigstring: bad index -1"},
        {CallDrop<GetConfigstring>(0, 0), "SV_GetConfigstring: bufferSize == 0"},
        {CallDrop<GetUserinfo>(4, 10), "SV_GetUserinfo: bad index 4"},
        {CallDrop<GetUserinfo>(0, -3), "SV_GetUserinfo: bufferSize == -3"},
        {CallDrop<GetServerinfo>(0), "SV_GetServerinfo: bufferSize == 0"},
        {CallDrop<GetUsercmd>(4), "SV_GetUsercmd: bad clientNum:4"},
        {CallDrop<GetUsercmd>(-1), "SV_GetUsercmd: bad clientNum:-1"},
        {CallDrop<GetPubkey>(-1, 10), "SV_GetPlayerPubkey: bad clientNum -1"},
        {CallDrop<GetPubkey>(0, 0), "SV_GetPlayerPubkey: size == 0"},
        {CallDrop<BotConsoleMessage>(4, 10), "SV_BotGetConsoleMessage: bad clientNum 4"},
        {CallDrop<BotConsoleMessage>(-1, 10), "SV_BotGetConsoleMessage: bad clientNum -1"},
        {CallDrop<BotConsoleMessage>(0, 0), "SV_BotGetConsoleMessage: bufferSize == 0"},
        {CallDrop<BotFree>(4), "SV_BotFreeClient: bad clientNum: 4"},
        {CallDrop<SetUserinfo>(4, std::string("\\name\\x")), "SV_SetUserinfo: bad index 4"},
        {CallDrop<SetConfigstring>(1024, std::string("x")), "SV_SetConfigstring: bad index 1024"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.drop, c.expected);
}

TEST_F(GameSyscallsTest, UserCommandIsTheClientsLastMoveAsItsBytes)
{
    serverClient_t& client = Human(3, "Ann");
    // Four different bytes show the order: the lowest comes first, so the reply starts 4, 3, 2, 1.
    client.lastUsercmd.serverTime = 0x01020304;
    client.lastUsercmd.angles[2] = -7;
    client.lastUsercmd.forwardmove = -127;
    client.lastUsercmd.buttons[1] = 0x80;
    const std::vector<uint8_t> bytes = std::get<0>(Call<GetUsercmd>(3));
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t> {4, 3, 2, 1}));
    int32_t yaw = 0;
    // The time takes 4 bytes and each angle 4 more, so angles[2] starts at 4 + 2 * 4 = 12. memcpy
    // avoids reading an int through a byte pointer.
    std::memcpy(&yaw, bytes.data() + 12, 4);
    EXPECT_EQ(yaw, -7);
    // As an unsigned byte -127 is 129, so it is cast back before comparing.
    EXPECT_EQ(static_cast<int8_t>(bytes[16]), -127);
    // The last of the 24 bytes, which shows that the copy reaches the end of the struct.
    EXPECT_EQ(bytes[23], 0x80);
}

TEST_F(GameSyscallsTest, SetCallsReachTheirRecords)
{
    Human(1, "Ann");
    Call<SetConfigstring>(700, std::string("seven hundred"));
    EXPECT_EQ(levelState.configstrings[700], "seven hundred");
    // The name in the slot changes with the userinfo, so the call goes through SV_SetUserinfo and
    // does not merely store the text.
    Call<SetUserinfo>(1, std::string("\\name\\Bea"));
    EXPECT_STREQ(Slot(1).name, "Bea");
    // There is no effect to observe, so the test asks only that the call does not drop.
    EXPECT_EQ(DropMessage([&] { Call<NoOperation>(); }, "<no drop>"), "<no drop>");
}

TEST_F(GameSyscallsTest, SendServerCommandByTarget)
{
    // Three clients in three states: a broadcast must reach the first two and pass over the third.
    serverClient_t& active = Human(0, "Ann");
    serverClient_t& primed = Human(1, "Bea", clientState_t::CS_PRIMED);
    serverClient_t& connected = Human(2, "Cid", clientState_t::CS_CONNECTED);

    Call<SendCommand>(-1, std::string("print \"all\""));
    EXPECT_EQ(Pending(active), (std::vector<std::string> {"print \"all\""}));
    EXPECT_EQ(Pending(primed), (std::vector<std::string> {"print \"all\""}));
    EXPECT_TRUE(Pending(connected).empty());

    Call<SendCommand>(2, std::string("print \"you\""));
    // A message to one client does not depend on the state a broadcast requires; this is the only
    // command here, as the broadcast was not queued.
    EXPECT_EQ(Pending(connected), (std::vector<std::string> {"print \"you\""}));
    EXPECT_EQ(Pending(active).size(), 1u);

    // Past the slots and below -2: nothing, though the module still has its reply.
    for (int target : {4, 30, -3}) {
        SCOPED_TRACE(target);
        Call<SendCommand>(target, std::string("print \"nobody\""));
        // Each client has a command waiting from above, so back() is valid, and a wrongly sent
        // text would be the last one.
        for (const serverClient_t* client : {&active, &primed, &connected})
            EXPECT_EQ(Pending(*client).back().find("nobody"), std::string::npos);
    }

    // Formatting the translated text must leave the current command's arguments alone, so they are
    // filled beforehand and compared afterwards.
    Cmd::legacyArgs = {"kept", "as", "they", "were"};
    // $1$ and $2$ take the words after the quoted text, Ann and 12, and $$ becomes a single dollar
    // sign.
    Call<SendCommand>(-2, std::string("print_tr \"$1$ has $2$ frags, $$5 prize\" Ann 12"));
    EXPECT_EQ(CountLogged("Ann has 12 frags, $5 prize"), 1);
    EXPECT_EQ(Cmd::legacyArgs, (std::vector<std::string> {"kept", "as", "they", "were"}));
    // The arguments are global, so they are emptied for the tests that follow.
    Cmd::legacyArgs.clear();
}

TEST_F(GameSyscallsTest, DropClientDropsOnlyConnectedClients)
{
    Human(0, "Ann");
    Call<DropClient>(0, std::string("cheating"));
    // A dropped client becomes a zombie first, with the disconnect still in its queue.
    EXPECT_EQ(Slot(0).state, clientState_t::CS_ZOMBIE);
    EXPECT_NE(Pending(Slot(0)).back().find("disconnect"), std::string::npos);
    // Nobody holds slot 1, and it must stay free instead of turning into a zombie.
    Call<DropClient>(1, std::string("nobody there"));
    EXPECT_EQ(Slot(1).state, clientState_t::CS_FREE);
    // No expectation is needed: a drop would escape and fail the test.
    Call<DropClient>(30, std::string("past the slots"));
}

TEST_F(GameSyscallsTest, BotsTakeTheFreePublicSlotsInOrder)
{
    // A time other than zero, so that the stamps checked below must come from the allocation.
    svs.time = 5000;
    std::vector<int32_t> given;
    // One call more than there are public slots, so the last must answer -1.
    for (int i = 0; i < 4; ++i)
        given.push_back(std::get<0>(Call<BotAllocate>()));
    EXPECT_EQ(given, (std::vector<int32_t> {1, 2, 3, -1}));
    EXPECT_EQ(Slot(0).state, clientState_t::CS_FREE) << "slot 0 stays for a player";
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SV_IsActiveBot(Slot(i)));
        // The slot points at the module's own entity in the shared region, not at a copy.
        EXPECT_EQ(Slot(i).gentity, &Entity(i));
        EXPECT_EQ(Entity(i).s.number, i);
        EXPECT_EQ(Slot(i).lastPacketTime, 5000);
        EXPECT_EQ(Slot(i).rate, 16384);
    }

    // Freeing the middle slot shows that the search starts over each time and does not continue
    // after the last bot.
    Call<BotFree>(2);
    EXPECT_EQ(Slot(2).state, clientState_t::CS_FREE);
    EXPECT_EQ(std::get<0>(Call<BotAllocate>()), 2);

    for (int i = 1; i < 4; ++i)
        Call<BotFree>(i);
    // All slots are free again, yet the search starts at max(2, 1) = 2, so slot 1 is not given.
    Cvar::SetValue("sv_privateClients", "2");
    EXPECT_EQ(std::get<0>(Call<BotAllocate>()), 2) << "private slots are not for bots";
    // The cvar outlives this test, so it is put back.
    Cvar::SetValue("sv_privateClients", "0");
}

TEST_F(GameSyscallsTest, BotConsoleMessageTakesThePendingCommands)
{
    ASSERT_EQ(std::get<0>(Call<BotAllocate>()), 1);
    serverClient_t& bot = Slot(1);
    svs.time = 7000;
    // Nothing waits, but the call still renews the time, as the next line checks.
    EXPECT_EQ(Call<BotConsoleMessage>(1, 100), std::make_tuple(int32_t {0}, std::string()));
    EXPECT_EQ(bot.lastPacketTime, 7000);

    SV_AddServerCommand(bot, "print \"hello\"");
    SV_AddServerCommand(bot, "cp \"centre print\"");
    // The empty command is queued last so that the test can see it being used up.
    SV_AddServerCommand(bot, "");
    EXPECT_EQ(Call<BotConsoleMessage>(1, 100), std::make_tuple(int32_t {1}, std::string("print \"hello\"")));
    // Three were queued and one taken, so two are left.
    EXPECT_EQ(bot.reliableAcknowledge, bot.reliableSequence - 2) << "the command counts as received";
    // Five bytes keep four characters. The rest of the command is lost, since the next call moves
    // on to the following one.
    EXPECT_EQ(Call<BotConsoleMessage>(1, 5), std::make_tuple(int32_t {1}, std::string("cp \"")));
    EXPECT_EQ(Call<BotConsoleMessage>(1, 100), std::make_tuple(int32_t {0}, std::string())) << "an empty command";
    // The empty command gave no text but was counted, so nothing waits any more.
    EXPECT_EQ(bot.reliableAcknowledge, bot.reliableSequence);
    EXPECT_EQ(Call<BotConsoleMessage>(1, 100), std::make_tuple(int32_t {0}, std::string()));
}

TEST_F(GameSyscallsTest, EntityTokensWalkTheWholeEntityTextOfARealMap)
{
    LoadRealMap();
    // The test sets the parse point by hand to the start of the loaded map's entity text.
    levelState.entityParsePoint = cm.entityString;
    std::vector<std::string> tokens;
    for (;;) {
        auto [more, token] = Call<GetEntityToken>();
        if (!more) {
            // The end is reported with an empty token, so no last token is lost when the loop
            // stops.
            EXPECT_EQ(token, "");
            break;
        }
        tokens.push_back(token);
        // A parser that stopped moving on would loop forever; the limit turns that into a failure.
        ASSERT_LT(tokens.size(), 100000u);
    }
    ASSERT_GT(tokens.size(), 10u);
    EXPECT_EQ(tokens.front(), "{");
    EXPECT_EQ(tokens.back(), "}");
    // Equal counts show that no brace was skipped or joined to a neighbouring token.
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "{"), std::count(tokens.begin(), tokens.end(), "}"));
    EXPECT_NE(std::find(tokens.begin(), tokens.end(), "worldspawn"), tokens.end());
    // The parse point is null now, and another call must not start the text again.
    EXPECT_EQ(Call<GetEntityToken>(), std::make_tuple(false, std::string())) << "and stays at the end";
}

TEST_F(GameSyscallsTest, AreaPortalOfAnEntityJoinsTheAreasOfARealMap)
{
    LoadRealMap();
    // The areas must be apart at first, or the check after opening would prove nothing.
    ASSERT_FALSE(CM_AreasConnected(0, 1));
    // The test writes the areas as a module would, straight into shared memory with no call to
    // announce them.
    sharedEntity& door = Entity(40);
    door.r.area = 0;
    door.r.area2 = 1;
    Call<AdjustPortal>(40, true);
    EXPECT_TRUE(CM_AreasConnected(0, 1));
    Call<AdjustPortal>(40, false);
    EXPECT_FALSE(CM_AreasConnected(0, 1));

    door.r.area2 = -1;
    Call<AdjustPortal>(40, true);
    EXPECT_FALSE(CM_AreasConnected(0, 1)) << "an entity in one area has no portal";
    // An area past those of the map is not negative, so it gets through the first test and the
    // collision code drops it.
    door.r.area2 = 7;
    EXPECT_EQ(CallDrop<AdjustPortal>(40, true), "CM_AdjustAreaPortalState: bad area number");
    EXPECT_EQ(CallDrop<AdjustPortal>(8192, true), "SV_GentityNum: bad num 8192");
}

TEST_F(GameSyscallsTest, MD5OfTheFirstLengthBytes)
{
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_EQ(std::get<0>(Call<MD5Call>(3, abc, 33)), "900150983CD24FB0D6963F7D28E17F72");
    // Nine bytes leave room for the first eight digits and the terminator.
    EXPECT_EQ(std::get<0>(Call<MD5Call>(3, abc, 9)), "90015098");
    // A larger buffer changes nothing, as the digest ends after 32 digits.
    EXPECT_EQ(std::get<0>(Call<MD5Call>(3, abc, 1000)), "900150983CD24FB0D6963F7D28E17F72");
    // Length 0 is allowed and gives the MD5 of an empty input, whatever the data holds.
    EXPECT_EQ(std::get<0>(Call<MD5Call>(0, abc, 33)), "D41D8CD98F00B204E9800998ECF8427E") << "of nothing";
    EXPECT_EQ(CallDrop<MD5Call>(4, abc, 33), "SV_MD5: length 4 outside the 3 bytes of data");
    EXPECT_EQ(CallDrop<MD5Call>(-1, abc, 33), "SV_MD5: length -1 outside the 3 bytes of data");
    EXPECT_EQ(CallDrop<MD5Call>(3, abc, 0), "SV_MD5: bufferSize == 0");
}

TEST_F(GameSyscallsTest, RsaChallengeOnlyTheKeysHolderCanAnswer)
{
    ScratchDir scratch;
    // The private key stays in the scratch directory, where the peer reads it again to decrypt.
    const std::string pem = scratch.Path() + "/player.pem";
    const std::string modulus = RunRsaPeer({"key", pem});
    // Stops the test if the peer failed, as its output would then be empty and useless as a key.
    ASSERT_GE(modulus.size(), 500u);

    auto [result, clear, cipher] = Call<RsaChallengeCall>(modulus);
    ASSERT_EQ(result, 1);
    // 245 bytes make up to 490 digits; the lower bound leaves room for a somewhat shorter text.
    EXPECT_GT(clear.size(), 480u) << "245 random bytes";
    EXPECT_EQ(clear.find_first_not_of("0123456789abcdef"), std::string::npos) << clear;
    // The server was given only the modulus, so a match shows that the cipher text opens with the
    // private key kept by the peer.
    EXPECT_EQ(RunRsaPeer({"decrypt", pem, cipher}), clear);
    EXPECT_NE(std::get<1>(Call<RsaChallengeCall>(modulus)), clear) << "every challenge is new";

    // The space and the minus sign stand before a good modulus, so the whole text has to be
    // hexadecimal digits; the last case is a good one cut to 128 digits.
    for (const std::string& bad : {std::string("not hexadecimal"), std::string(""), " " + modulus, "-" + modulus,
             modulus.substr(0, 128)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(std::get<0>(Call<RsaChallengeCall>(bad)), 0);
    }
}

TEST_F(GameSyscallsTest, FormatTimeFormatsTheModulesFields)
{
    // Months and days of the year count from 0 in the fields: 11 prints as Dec and 360 as day 361
    // in the first case below.
    const std::string format = "%Y-%m-%d %H:%M:%S %A %b %j";
    // 2026-12-27 02:15:50, a Sunday, day 361 of the year.
    EXPECT_EQ(std::get<0>(Call<FormatTime>(64, format, 50, 15, 2, 27, 11, 126, 0, 360, 0)),
        "2026-12-27 02:15:50 Sunday Dec 361");
    // Each field goes to its nearest bound: 99 seconds to 60, -4 minutes to 0, hour 30 to 23, day
    // 0 to 1, month 40 to 11, weekday 9 to 6. The year stops at 8099, which is 9999, and the day
    // of the year at 365, printed as 366.
    EXPECT_EQ(std::get<0>(Call<FormatTime>(64, format, 99, -4, 30, 0, 40, 99999, 9, 9999, 7)),
        "9999-12-01 23:00:60 Saturday Dec 366")
        << "every field within its range";
    // The date alone takes ten characters, and no part of it is returned.
    EXPECT_EQ(std::get<0>(Call<FormatTime>(8, format, 50, 15, 2, 27, 11, 126, 0, 360, 0)), "") << "does not fit";
    // 1024 is the largest size accepted; the loop below tries the first one past it.
    EXPECT_EQ(std::get<0>(Call<FormatTime>(1024, std::string("%%"), 0, 0, 0, 1, 0, 70, 0, 0, 0)), "%");
    for (int size : {0, -1, 1025}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(CallDrop<FormatTime>(size, format, 0, 0, 0, 1, 0, 70, 0, 0, 0),
            "SV_FormatTime: bufferSize == " + std::to_string(size));
    }
}

// The callback below captures nothing, so it hands the bytes to the test through this variable.
std::vector<uint8_t> drawnCommands;

TEST_F(GameSyscallsTest, BotDebugDrawingReachesTheRendererEntry)
{
    Call<BotDebugDrawCall>(std::vector<uint8_t> {1, 2, 3}); // no renderer: not kept
    EXPECT_TRUE(drawnCommands.empty());
    SV_SetBotDebugDrawFunction([](std::span<const uint8_t> commands) { drawnCommands.assign(commands.begin(), commands.end()); });
    // Only these bytes may arrive: the earlier ones were sent with no function set and must not
    // turn up late.
    Call<BotDebugDrawCall>(std::vector<uint8_t> {9, 8, 7, 6});
    EXPECT_EQ(drawnCommands, (std::vector<uint8_t> {9, 8, 7, 6}));
}

TEST_F(GameSyscallsTest, UnknownMinorDrops)
{
    // 21 is the first minor past the table, whose last is 20.
    for (uint32_t minor : {21u, 100u, 0xFFFFu}) {
        SCOPED_TRACE(minor);
        // CallRaw sends the id without arguments, which suffices because the minor is refused
        // before anything is decoded.
        EXPECT_EQ(DropMessage([&] { m_peer.CallRaw(MessageId(0, minor), ServeHostCall); }, "<no drop>"),
            "Bad game system trap: " + std::to_string(minor));
    }
}

TEST_F(GameSyscallsTest, ExtraOrMissingArgumentsDropInTheReader)
{
    using LongMD5 = SyncMessage<Message<MessageId(0, 14), int32_t, std::vector<uint8_t>, int32_t, int32_t>, Reply<std::string>>;
    // The id is that of the MD5 call, so the host decodes its three arguments and finds a fourth
    // left over.
    EXPECT_NE(DropMessage([&] { Call<LongMD5>(3, std::vector<uint8_t> {'a', 'b', 'c'}, 33, 0); }, "<no drop>"), "<no drop>");
    // Minor 6 expects an index and a size but gets neither. Only the fact of a drop is checked,
    // not its text.
    EXPECT_NE(DropMessage([&] { m_peer.CallRaw(MessageId(0, 6), ServeHostCall); }, "<no drop>"), "<no drop>");
}

} // namespace
