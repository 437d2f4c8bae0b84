/*
 * Tests the life of a client slot by setting up humans and bots in chosen states and then calling
 * the slot functions directly. Results are read from the slot's fields, the commands pending for
 * each client, the captured log lines and the calls that reach the game module's message hooks.
 * Wrong client numbers are checked through the text of the drop they cause.
 */
#include "engine/server/clients/ClientStates.h"

#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/string/CString.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/ErrorsTesting.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/testing/ServerFixture.h"

namespace {

using ServerTest::ServerFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ClientStatesTest = ServerFixture;

// Filled by the hooks below, which are lambdas without captures and so cannot reach a test's local
// variables. Both lists outlive a single test, so a test that uses one clears it first.
std::vector<int> disconnected;
std::vector<int> begun;

TEST_F(ClientStatesTest, StateChangesLogTheTransitionAtDebugLevel)
{
    using enum clientState_t;
    struct Case {
        clientState_t from, to;
        StateChangeLog log;
        const char* text; // nullptr: nothing logged
    };
    // The two rows that end in CS_ZOMBIE expect the same text from different starts, since that
    // line leaves out the old state. The freed zombie is named by its slot number, 2, although the
    // slot still has the name Ann here.
    const Case cases[] = {
        { CS_FREE, CS_CONNECTED, StateChangeLog::Logged, "Going from CS_FREE to CS_CONNECTED for Ann" },
        { CS_CONNECTED, CS_PRIMED, StateChangeLog::Logged, "Going from CS_CONNECTED to CS_PRIMED for Ann" },
        { CS_PRIMED, CS_ACTIVE, StateChangeLog::Logged, "Going from CS_PRIMED to CS_ACTIVE for Ann" },
        { CS_ACTIVE, CS_ZOMBIE, StateChangeLog::Logged, "Going to CS_ZOMBIE for Ann" },
        { CS_CONNECTED, CS_ZOMBIE, StateChangeLog::Logged, "Going to CS_ZOMBIE for Ann" },
        { CS_ZOMBIE, CS_FREE, StateChangeLog::Logged, "Going from CS_ZOMBIE to CS_FREE for client 2" },
        { CS_ACTIVE, CS_CONNECTED, StateChangeLog::Quiet, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "quiet");
        serverClient_t& client = Human(2, "Ann", c.from);
        // Cleared after the slot is set up and before the change, so the expectations see only the
        // lines of the change itself.
        capture.lines.clear();
        SV_SetClientState(client, c.to, c.log);
        EXPECT_EQ(client.state, c.to);
        if (c.text)
            EXPECT_THAT(capture.lines, ElementsAre(std::string("^5Debug: ") + c.text));
        else
            EXPECT_THAT(capture.lines, IsEmpty());
    }
}

// The four slots cover the cases of a broadcast: an active client, the one being dropped, a primed
// one and one that is only connected. Bob also gets a queued message and a download, to show that
// the drop clears both.
TEST_F(ClientStatesTest, DroppingAHumanTellsTheOthersAndQueuesDisconnectForItAlone)
{
    disconnected.clear();
    gameClientMessages.clientDisconnect = [](int clientNum) { disconnected.push_back(clientNum); };
    serverClient_t& ann = Human(0, "Ann");
    serverClient_t& bob = Human(1, "Bob");
    serverClient_t& cid = Human(2, "Cid", clientState_t::CS_PRIMED);
    serverClient_t& dan = Human(3, "Dan", clientState_t::CS_CONNECTED);
    bob.messageQueue.push_back({ 1, 2, 3 });
    Zk_strncpyz(bob.download.downloadName, "maps/big.bsp", sizeof(bob.download.downloadName));

    SV_DropClient(bob, "was kicked");

    EXPECT_EQ(bob.state, clientState_t::CS_ZOMBIE);
    EXPECT_EQ(CountLogged("Going to CS_ZOMBIE for Bob"), 1);
    EXPECT_THAT(disconnected, ElementsAre(1));
    // Quoting leaves Bob bare but wraps the reason, which contains a space. The pieces Bob, "^* ",
    // "was kicked" and the line feed touch each other without a space, and that is what makes them
    // one argument.
    const std::string print = "print Bob\"^* \"\"was kicked\"\"\n\"";
    EXPECT_THAT(Pending(ann), ElementsAre(print));
    EXPECT_THAT(Pending(cid), ElementsAre(print));
    // Dan is connected but not primed, so broadcasts do not reach him yet.
    EXPECT_THAT(Pending(dan), IsEmpty());
    // Bob is already a zombie when the print goes out, so only the command addressed to him is
    // pending.
    EXPECT_THAT(Pending(bob), ElementsAre("disconnect \"was kicked\"\n"));
    // The receiving tokeniser makes one argument of the pieces.
    EXPECT_THAT(Cmd::Args(print).ArgVector(), ElementsAre("print", "Bob^* was kicked\n"));
    EXPECT_THAT(Cmd::Args(Pending(bob)[0]).ArgVector(), ElementsAre("disconnect", "was kicked"));
    EXPECT_STREQ(bob.userinfo, "");
    // The log line and the print above still carry the name, because the drop empties it only
    // after both.
    EXPECT_STREQ(bob.name, "");
    EXPECT_TRUE(bob.messageQueue.empty());
    EXPECT_STREQ(bob.download.downloadName, "");
}

// For an active bot the drop sends neither the print nor the "disconnect", so Ann's queue stays
// empty too.
TEST_F(ClientStatesTest, DroppingABotFreesItsSlotWithoutDisconnect)
{
    serverClient_t& ann = Human(0, "Ann");
    serverClient_t& bot = Bot(1, "Grunt");
    // Checks the setup: the drop takes its bot branch only for an active bot.
    ASSERT_TRUE(SV_IsActiveBot(bot));
    ASSERT_FALSE(SV_IsActiveBot(ann));

    SV_DropClient(bot, "kicked");

    EXPECT_EQ(bot.state, clientState_t::CS_FREE);
    EXPECT_STREQ(bot.name, "");
    EXPECT_THAT(Pending(bot), IsEmpty());
    EXPECT_THAT(Pending(ann), IsEmpty());
    // The bot passes through CS_ZOMBIE on its way to CS_FREE, which is why this line appears
    // although the slot ends up free.
    EXPECT_EQ(CountLogged("Going to CS_ZOMBIE for Grunt"), 1);
}

// Zed, a zombie throughout, must not count as connected. Bob, connected but not in the world,
// must: the first drop leaves him and asks for nothing, the second leaves nobody and asks once.
TEST_F(ClientStatesTest, DroppingTheLastConnectedClientAsksForAHeartbeat)
{
    serverClient_t& ann = Human(0, "Ann");
    serverClient_t& bob = Human(1, "Bob", clientState_t::CS_CONNECTED);
    Human(2, "Zed", clientState_t::CS_ZOMBIE);
    // Only the difference from this count is checked, so requests made earlier do not matter.
    const int before = SV_HeartbeatRequests();

    SV_DropClient(ann, "left");
    EXPECT_EQ(SV_HeartbeatRequests(), before);
    SV_DropClient(bob, "left");
    EXPECT_EQ(SV_HeartbeatRequests(), before + 1);
}

// A second drop would show in two places: a "disconnect" pending for Zed and an emptied name.
TEST_F(ClientStatesTest, DropIfConnectedLeavesAZombieAlone)
{
    serverClient_t& zed = Human(1, "Zed", clientState_t::CS_ZOMBIE);
    SV_DropClientIfConnected(zed, "again");
    EXPECT_THAT(Pending(zed), IsEmpty());
    EXPECT_STREQ(zed.name, "Zed");
}

TEST_F(ClientStatesTest, EnteringTheWorldMakesTheClientActiveOnItsEntity)
{
    begun.clear();
    gameClientMessages.clientBegin = [](int clientNum) { begun.push_back(clientNum); };
    // Records larger than the server's part, as a module may report.
    constexpr int kEntitySize = 512;
    // levelState points into this buffer, so it has to stay alive through the calls below.
    std::vector<uint8_t> entities(static_cast<size_t>(kEntitySize) * kMaxGentities);
    levelState.gameEntities = entities.data();
    levelState.gentitySize = kEntitySize;
    svs.time = 4321;
    serverClient_t& ann = Human(3, "Ann", clientState_t::CS_PRIMED);
    userCommand_t command {};
    // Differs from the server time of 4321 on purpose of the check below: nextSnapshotTime must
    // come from the server's clock, not from the command.
    command.serverTime = 4300;
    command.forwardmove = 127;

    SV_ClientEnterWorld(ann, command);

    EXPECT_EQ(ann.state, clientState_t::CS_ACTIVE);
    EXPECT_EQ(CountLogged("Going from CS_PRIMED to CS_ACTIVE for Ann"), 1);
    // The entity is found with the record size the module reports: number 3 starts 3 * 512 = 1536
    // bytes into the buffer.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ann.gentity), entities.data() + 3 * kEntitySize);
    EXPECT_EQ(ann.gentity->s.number, 3);
    EXPECT_EQ(ann.deltaMessage, -1);
    EXPECT_EQ(ann.nextSnapshotTime, 4321);
    EXPECT_EQ(ann.lastUsercmd.serverTime, 4300);
    EXPECT_EQ(ann.lastUsercmd.forwardmove, 127);
    EXPECT_THAT(begun, ElementsAre(3));
}

// With 4 slots the valid numbers are 0 to 3, so the slot count itself is the first number too
// high.
TEST_F(ClientStatesTest, BadClientNumbersDrop)
{
    using Sys::detail::DropMessage;
    EXPECT_EQ(DropMessage([] { SV_BotFreeClient(-1); }), "SV_BotFreeClient: bad clientNum: -1");
    EXPECT_EQ(DropMessage([] { SV_BotFreeClient(ServerTest::kSlots); }), "SV_BotFreeClient: bad clientNum: 4");
    EXPECT_EQ(DropMessage([] { SV_SetUserinfo(-1, ""); }), "SV_SetUserinfo: bad index -1");
    EXPECT_EQ(DropMessage([] { SV_SetUserinfo(ServerTest::kSlots, ""); }), "SV_SetUserinfo: bad index 4");
    EXPECT_EQ(DropMessage([] { (void)SV_GentityNum(0); }), "SV_GentityNum: bad num 0");
}

TEST_F(ClientStatesTest, MaxClientsStaysWithinOneToSixtyFour)
{
    struct Case {
        const char* value;
        int minimum;
        int expected;
    };
    // Covers a value above the range, the upper edge itself, zero and a negative value, a minimum
    // above 1, and a value that needs no correction.
    for (const Case& c : { Case { "80", 1, 64 }, Case { "64", 1, 64 }, Case { "0", 1, 1 }, Case { "-3", 1, 1 },
             Case { "3", 8, 8 }, Case { "20", 1, 20 } }) {
        SCOPED_TRACE(c.value);
        Cvar_Set("sv_maxclients", c.value);
        SV_BoundMaxClients(c.minimum);
        EXPECT_EQ(Cvar_FindVar("sv_maxclients")->intValue, c.expected);
    }
}

} // namespace
