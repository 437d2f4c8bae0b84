/*
 * Drives the cgame's server browser calls the way the module would, by repeating them while a fake
 * clock moves on. The tests fill the lists of Client::Browser() directly, make the calls, and then
 * look at the replies as well as the slots and records behind them. Several steps build on the
 * state left by the step before, so their order within a test matters. Tests that change a cvar
 * put it back at the end, since cvars are global.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerListCalls.h"
#include "engine/client/testing/BrowserFixture.h"

namespace {

using ClientTest::Address127;
using Client::PingStatus;
using ::testing::HasSubstr;
using ::testing::Not;

class ServerListCalls : public ClientTest::BrowserFixture {
protected:
    // count global servers 127.0.0.(40 + i), all visible.
    static void VisibleGlobalServers(int count)
    {
        for (int i = 0; i < count; ++i) {
            Client::ServerRecord& server = Client::Browser().globalServers[static_cast<size_t>(i)];
            server.address = Address127(static_cast<uint8_t>(40 + i), 27960);
            server.visible = true;
        }
        // The pinging looks only at the entries in use, so without the count these servers would
        // be ignored.
        Client::Browser().globalCount = count;
    }
    static int PingsInUse()
    {
        int used = 0;
        // The comparison adds 1 for each slot whose port is set, which is what marks it as taken.
        for (const Client::PingSlot& slot : Client::Browser().pings)
            used += slot.address.port != 0;
        return used;
    }
};

TEST_F(ServerListCalls, CountsPingsAndVisibleFlags)
{
    Client::Browser().localCount = 3;
    EXPECT_EQ(CL_ServerListCount(0), 3);
    // Leaves a request to a master open, which is what turns the global count into -1.
    AskMaster(Address127(9, 27950));
    EXPECT_EQ(CL_ServerListCount(1), -1);
    EXPECT_EQ(CL_ServerListCount(2), 0);

    // The last of the 128 local records, far beyond the count of 3: indexes are checked against
    // the size of the list.
    Client::Browser().localServers[127].ping = 77;
    struct PingRow {
        int32_t source;
        int32_t index;
        int32_t ping;
    };
    // The rows pair the last valid index with the first invalid one, 127 and 128, and add a
    // negative index and unknown sources on both sides.
    for (const PingRow& row : {PingRow {0, 127, 77}, PingRow {0, 128, -1}, PingRow {1, 4095, -1}, PingRow {1, -1, -1},
             PingRow {2, 0, -1}, PingRow {-1, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << row.source << " " << row.index);
        EXPECT_EQ(CL_ServerListPing(row.source, row.index), row.ping);
    }

    CL_MarkServerVisible(1, -1, true);
    for (const Client::ServerRecord& server : Client::Browser().globalServers)
        ASSERT_TRUE(server.visible);
    CL_MarkServerVisible(1, 4095, false);
    EXPECT_FALSE(CL_ServerListVisible(1, 4095));
    EXPECT_TRUE(CL_ServerListVisible(1, 4094));
    // These three calls must change nothing: an index one past the end, a negative index other
    // than -1, and -1 on a list that does not exist.
    CL_MarkServerVisible(1, 4096, false);
    CL_MarkServerVisible(1, -2, false);
    CL_MarkServerVisible(3, -1, false);
    EXPECT_TRUE(CL_ServerListVisible(1, 0));
    EXPECT_FALSE(CL_ServerListVisible(1, 4096));
    EXPECT_FALSE(CL_ServerListVisible(0, 0));
    EXPECT_FALSE(CL_ServerListVisible(2, 0));
}

TEST_F(ServerListCalls, InfoStringInItsKeyOrderCutForTheModule)
{
    Client::ServerRecord& server = Client::Browser().localServers[1];
    server.address = Address127(50, 27961);
    server.hostName = "Arena";
    server.load = 4;
    server.mapName = "oa_koth1";
    server.label = "Top";
    server.clients = 3;
    server.bots = 1;
    server.maxClients = 12;
    server.ping = 35;
    server.minPing = 0;
    server.maxPing = 400;
    server.game = "base";
    server.netType = 1;
    server.needPassword = 0;
    server.gameName = "ozt";
    // Compared as a whole, so a changed key order or an additional key fails the test.
    const std::string full = "\\hostname\\Arena\\serverload\\4\\mapname\\oa_koth1\\label\\Top\\clients\\3\\bots\\1"
                             "\\sv_maxclients\\12\\ping\\35\\minping\\0\\maxping\\400\\game\\base\\nettype\\1"
                             "\\addr\\127.0.0.50:27961\\needpass\\0\\gamename\\ozt";
    EXPECT_EQ(CL_ServerListInfo(0, 1, 1024), full);
    // One byte of the module's buffer is left for the terminator, so 10 gives 9 characters and 1
    // gives none.
    EXPECT_EQ(CL_ServerListInfo(0, 1, 10), full.substr(0, 9));
    EXPECT_EQ(CL_ServerListInfo(0, 1, 1), "");
    EXPECT_EQ(CL_ServerListInfo(0, 1, 0), "");
    EXPECT_EQ(CL_ServerListInfo(0, 1, -5), "");
    EXPECT_EQ(CL_ServerListInfo(0, 128, 1024), "");
    EXPECT_EQ(CL_ServerListInfo(5, 1, 1024), "");
}

TEST_F(ServerListCalls, PingStepsFollowTheSpacings)
{
    VisibleGlobalServers(3);
    Cvar::SetValue("cl_pingSpacing", "5");
    EXPECT_TRUE(CL_UpdateVisiblePings(1));
    EXPECT_EQ(PingsInUse(), 1);
    // No time has passed since the first ping, so the spacing of 5 ms holds the second one back; 5
    // ms later it goes out.
    EXPECT_TRUE(CL_UpdateVisiblePings(1));
    EXPECT_EQ(PingsInUse(), 1);
    ClientTest::FakeMilliseconds() += 5;
    EXPECT_TRUE(CL_UpdateVisiblePings(1));
    EXPECT_EQ(PingsInUse(), 2);
    EXPECT_EQ(Client::Browser().globalServers[1].pingAttempts, 1);

    // Spacing 0 sends every ping of the round at once.
    Cvar::SetValue("cl_pingSpacing", "0");
    // No time has passed here either. Only the third server is still in the first round, so one
    // more ping brings the total to 3.
    EXPECT_TRUE(CL_UpdateVisiblePings(1));
    EXPECT_EQ(PingsInUse(), 3);

    // All time out: the first retry waits cl_pingSpacingRetry1 after the last ping, and a
    // retry spacing of -1 moves on to the next retry.
    ClientTest::FakeMilliseconds() += 801;
    Cvar::SetValue("cl_pingSpacingRetry1", "-1");
    Cvar::SetValue("cl_pingSpacingRetry2", "125");
    // Kept before the step, which overwrites it when it sends.
    const int lastPing = Client::Browser().lastPingSendTime;
    EXPECT_TRUE(CL_UpdateVisiblePings(1));
    // The three timed-out pings gave up their slots first, then a single new one went out because
    // the spacing is above 0.
    EXPECT_EQ(PingsInUse(), 1);
    // The new ping does not change the status by itself; the next step that collects it sets
    // Waiting again.
    EXPECT_EQ(Client::Browser().globalServers[0].pingStatus, PingStatus::TimedOut);
    // From 1 straight to 3, because the disabled first retry counts as done.
    EXPECT_EQ(Client::Browser().globalServers[0].pingAttempts, 3);
    EXPECT_GE(Client::Browser().lastPingSendTime, lastPing + 125);
    Cvar::SetValue("cl_pingSpacingRetry1", "50");

    // Past the third round nothing is sent.
    Cvar::SetValue("cl_pingSpacingRetry2", "-1");
    for (Client::ServerRecord& server : Client::Browser().globalServers)
        server.pingAttempts = 3;
    // Lets the ping sent above time out too; while it was out, the call would still return true.
    ClientTest::FakeMilliseconds() += 801;
    EXPECT_FALSE(CL_UpdateVisiblePings(1));
    EXPECT_EQ(PingsInUse(), 0);
    Cvar::SetValue("cl_pingSpacingRetry2", "125");
    // Source 2 has no list, so there is nothing to wait for.
    EXPECT_FALSE(CL_UpdateVisiblePings(2));

    CL_ResetServerPings(1);
    for (const Client::ServerRecord& server : Client::Browser().globalServers) {
        ASSERT_EQ(server.pingAttempts, 0);
        ASSERT_EQ(server.ping, -1);
        ASSERT_EQ(server.pingStatus, PingStatus::Waiting);
    }
    Cvar::SetValue("cl_pingSpacing", "5");
}

TEST_F(ServerListCalls, SixteenPingsAtMost)
{
    // More servers than slots, and spacing 0 so that only the slots can stop the round.
    VisibleGlobalServers(20);
    Cvar::SetValue("cl_pingSpacing", "0");
    EXPECT_TRUE(CL_UpdateVisiblePings(1));
    EXPECT_EQ(PingsInUse(), 16);
    // The seventeenth server was not reached and keeps 0 attempts, so a later step still pings it
    // in the first round.
    EXPECT_EQ(Client::Browser().globalServers[16].pingAttempts, 0);
    Cvar::SetValue("cl_pingSpacing", "5");
}

TEST_F(ServerListCalls, StatusIsRequestedDeliveredAndAskedAgain)
{
    const netAddress_t server = Address127(60, 27960);
    // Slots that were never handed out are not free until the module resets them.
    EXPECT_EQ(CL_ServerStatusText("127.0.0.60", 100), (std::pair<std::string, bool> {"", false}));
    EXPECT_FALSE(Client::Browser().statuses[0].pending);
    CL_ResetServerStatusRequests();
    // The first call after the reset finds a free slot and sends the request, but has no text to
    // deliver yet.
    EXPECT_EQ(CL_ServerStatusText("127.0.0.60", 100), (std::pair<std::string, bool> {"", false}));
    Client::ServerStatusSlot& slot = CL_GetServerStatus(server);
    ASSERT_TRUE(slot.pending);
    EXPECT_FALSE(slot.print);
    EXPECT_EQ(slot.startTime, ClientTest::FakeMilliseconds());

    // The default of cl_serverStatusResendTime is 750 ms and the request must be older than that:
    // at 750 the start time stays, at 751 the request is repeated.
    ClientTest::FakeMilliseconds() += 750;
    EXPECT_FALSE(CL_ServerStatusText("127.0.0.60", 100).second);
    EXPECT_EQ(slot.startTime, ClientTest::FakeMilliseconds() - 750);
    ClientTest::FakeMilliseconds() += 1;
    EXPECT_FALSE(CL_ServerStatusText("127.0.0.60", 100).second);
    EXPECT_EQ(slot.startTime, ClientTest::FakeMilliseconds());

    // The request was made without print, so the reply is stored and not written to the log.
    EXPECT_THAT(Feed(server, "statusResponse\n\\mapname\\x\n1 2 Bob\n"), Not(HasSubstr("Server settings:")));
    // Naming port 27960 finds the same slot as leaving it out, so that is the port used when none
    // is given.
    EXPECT_EQ(CL_ServerStatusText("127.0.0.60:27960", 100), (std::pair<std::string, bool> {"\\mapname\\x\\\\1 2 Bob\\", true}));
    EXPECT_TRUE(slot.retrieved);
    // The text can be fetched a second time, here cut to four characters.
    EXPECT_EQ(CL_ServerStatusText("127.0.0.60", 5), (std::pair<std::string, bool> {"\\map", true}));

    // Minor 91 frees every slot again.
    CL_ResetServerStatusRequests();
    for (const Client::ServerStatusSlot& each : Client::Browser().statuses) {
        EXPECT_EQ(each.address.port, 0);
        EXPECT_TRUE(each.retrieved);
    }
    // The old text is no longer delivered after the reset; the call starts a new request in the
    // first slot.
    EXPECT_FALSE(CL_ServerStatusText("127.0.0.60", 100).second);
    EXPECT_TRUE(Client::Browser().statuses[0].pending);
}

} // namespace
