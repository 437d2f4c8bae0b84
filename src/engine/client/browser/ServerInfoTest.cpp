/*
 * Feeds hand-written server replies to the browser and checks what they leave in the ping slots,
 * the server lists, the status slots and the log. The tests put a slot into its waiting state by
 * hand or through the browser's own calls, then let a reply arrive from a chosen loopback address.
 * Time comes from a fake clock that the tests advance themselves, so ping times and timeouts can
 * be compared exactly.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerListCalls.h"
#include "engine/client/testing/BrowserFixture.h"
#include "engine/core/string/Format.h"

namespace {

using ClientTest::Address127;
using Client::PingStatus;
using ::testing::HasSubstr;
using ::testing::Not;

class ServerInfo : public ClientTest::BrowserFixture {
protected:
    // A ping slot waiting for that server, as "ping" leaves it, without sending anything.
    Client::PingSlot& Waiting(const netAddress_t& address, const char* challenge = "AbCdEfGh")
    {
        Client::PingSlot& slot = CL_TakePingSlot();
        slot.address = address;
        slot.start = ClientTest::FakeMilliseconds();
        // A negative time marks the ping as unanswered; CollectPings takes 0 or more as the
        // measured ping.
        slot.time = -1;
        slot.challenge = challenge;
        return slot;
    }

    static std::string Info(const char* protocol, const char* game, const char* challenge)
    {
        return Str::Format("infoResponse\n\\protocol\\%s\\gamename\\%s\\challenge\\%s\\hostname\\Arena\\clients\\3"
                           "\\sv_maxclients\\12\\mapname\\oa_koth1\\g_needpass\\1",
            protocol, game, challenge);
    }

    const netAddress_t server = Address127(20, 27960);
};

TEST_F(ServerInfo, PingAnswersAsATable)
{
    struct Row {
        const char* name;
        std::string reply;
        const char* logged;
        bool answered;
    };
    // The last row sends the game name in capitals and the local scan test sends it in lower case;
    // both are accepted, so its case does not matter. The wrong challenge differs in its last
    // character only.
    const Row rows[] = {
        {"another protocol", Info("85", "ozt", "AbCdEfGh"), "Different protocol info packet: ", false},
        {"another game", Info("86", "other", "AbCdEfGh"), "Different game info packet: ", false},
        {"no game name", "infoResponse\n\\protocol\\86\\challenge\\AbCdEfGh", "Different game info packet: ", false},
        {"wrong challenge", Info("86", "ozt", "AbCdEfGx"), "wrong challenge for ping response from 127.0.0.20:27960", false},
        {"answer", Info("86", "OZT", "AbCdEfGh"), "ping time 42ms from 127.0.0.20:27960", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without the reset, the slot that a rejected row leaves waiting would still be there for
        // the next row.
        Client::ResetServerBrowser();
        // Index 7 of 8 shows that the record is found by its address, not by being the first.
        Client::Browser().globalServers[7].address = server;
        Client::Browser().globalCount = 8;
        Client::PingSlot& slot = Waiting(server);
        // The clock moves after Waiting stored the start time, so the measured ping is exactly 42.
        ClientTest::FakeMilliseconds() += 42;
        EXPECT_THAT(Feed(server, row.reply), HasSubstr(row.logged));
        const Client::ServerRecord& record = Client::Browser().globalServers[7];
        if (row.answered) {
            EXPECT_EQ(slot.time, 42);
            // The reply carries no nettype key; it is added on receipt and then reaches the record
            // as netType 1.
            EXPECT_THAT(slot.info, HasSubstr("\\nettype\\1"));
            EXPECT_EQ(record.pingStatus, PingStatus::Complete);
            EXPECT_EQ(record.ping, 42);
            EXPECT_EQ(record.hostName, "Arena");
            EXPECT_EQ(record.clients, 3);
            EXPECT_EQ(record.maxClients, 12);
            EXPECT_EQ(record.needPassword, 1);
            EXPECT_EQ(record.netType, 1);
        } else {
            // A rejected reply leaves the slot waiting, so the right answer could still complete
            // it.
            EXPECT_EQ(slot.time, -1);
            EXPECT_EQ(record.ping, -1);
        }
    }
}

TEST_F(ServerInfo, LocalScanFillsTheLocalListUpTo128)
{
    // Set before the record is filled, to show that a new answer keeps the visible flag.
    Client::Browser().localServers[3].visible = true;
    const std::string answer = Info("86", "ozt", "xxx");
    for (int i = 0; i < 128; ++i)
        Feed(Address127(static_cast<uint8_t>(i + 1), 27960), answer);
    EXPECT_EQ(Client::Browser().localCount, 128);
    EXPECT_TRUE(Client::Browser().localServers[3].visible);
    EXPECT_EQ(Client::Browser().localServers[3].load, -1);
    // The list is full, but this server is already in it and needs no new record. The next address
    // is the 129th and is dropped.
    EXPECT_THAT(Feed(Address127(1, 27960), answer), Not(HasSubstr("MAX_OTHER_SERVERS")));
    EXPECT_THAT(Feed(Address127(200, 27960), answer), HasSubstr("MAX_OTHER_SERVERS hit, dropping infoResponse"));

    // Answers that no ping asked are the local scan's only.
    Client::ResetServerBrowser();
    // CL_UpdateVisiblePings stores its source here, so pinging the global list has the same
    // effect.
    Client::Browser().pingUpdateSource = Client::ServerSource::Global;
    Feed(server, answer);
    EXPECT_EQ(Client::Browser().localCount, 0);
}

TEST_F(ServerInfo, StatusAnswerPrintsSettingsAndPlayers)
{
    Client::ServerStatusSlot& slot = CL_GetServerStatus(server);
    slot.address = server;
    slot.pending = true;
    // Makes the reply go to the log; requests made through CL_ServerStatusText leave this false.
    slot.print = true;
    // The player lines cover a quoted name with spaces, a negative score, and a line with a score
    // alone, which is printed with ping 0 and the name "unknown".
    const std::string reply = "statusResponse\n\\sv_hostname\\Arena\\mapname\\oa_koth1\n"
                              "5 48 \"Bob the Builder\"\n-2 999 Sue\n7\n";
    // The same reply from another address matches no request, so nothing is printed and the slot
    // stays pending for the next line.
    EXPECT_THAT(Feed(Address127(21, 27960), reply), Not(HasSubstr("Server settings:")));
    const std::string log = Feed(server, reply);
    EXPECT_THAT(log, HasSubstr("Server settings:"));
    EXPECT_THAT(log, HasSubstr(Str::Format("%-24s%s", "mapname", "oa_koth1")));
    EXPECT_THAT(log, HasSubstr("\nPlayers:"));
    EXPECT_THAT(log, HasSubstr("num: score: ping: name:"));
    EXPECT_THAT(log, HasSubstr("0    5      48    \"Bob the Builder\""));
    EXPECT_THAT(log, HasSubstr("1    -2     999   Sue"));
    EXPECT_THAT(log, HasSubstr("2    7      0     unknown"));
    // In the stored text a backslash stands for each line end: two follow the settings and one
    // follows each player, so "7" becomes "7\".
    EXPECT_EQ(slot.text, "\\sv_hostname\\Arena\\mapname\\oa_koth1\\\\5 48 \"Bob the Builder\"\\-2 999 Sue\\7\\");
    EXPECT_FALSE(slot.pending);
    EXPECT_TRUE(slot.retrieved);
    EXPECT_EQ(slot.time, ClientTest::FakeMilliseconds());
}

TEST_F(ServerInfo, PrintIsShownFromAHostWithARequestOut)
{
    const netAddress_t host = Address127(22, 27960);
    EXPECT_THAT(Feed(host, "print\nhello\n"), HasSubstr("print from 127.0.0.22:27960 ignored"));
    Waiting(host);
    EXPECT_THAT(Feed(host, "print\nhello\n"), Not(HasSubstr("ignored")));
    // Removes the waiting ping, so that the status request alone can be the reason why the next
    // print is shown.
    Client::ResetServerBrowser();
    CL_RequestServerStatus(CL_GetServerStatus(host), host, false);
    EXPECT_THAT(Feed(host, "print\nhello\n"), Not(HasSubstr("ignored")));
}

TEST_F(ServerInfo, TheOldestPingIsEvicted)
{
    for (int i = 0; i < Client::kMaxPings; ++i) {
        Waiting(Address127(static_cast<uint8_t>(30 + i), 27960));
        // Gives each slot a later start than the one before, which makes slot 0 the oldest.
        ++ClientTest::FakeMilliseconds();
    }
    std::string log = CapturedLog([] { EXPECT_EQ(&CL_TakePingSlot(), &Client::Browser().pings[0]); });
    EXPECT_THAT(log, HasSubstr("CL_GetFreePing: evicting outstanding ping request"));
    // A time of 0 or more turns the slot into an answered one, so its eviction is logged as a
    // completed record.
    Client::Browser().pings[0].time = 5;
    log = CapturedLog([] { (void)CL_GetFreePing(); });
    EXPECT_THAT(log, HasSubstr("CL_GetFreePing: evicting completed ping record"));
}

TEST_F(ServerInfo, UnansweredPingWaitsUntilMaxPingThenTimesOut)
{
    Client::Browser().globalServers[0].address = server;
    Client::Browser().globalCount = 1;
    // The record is not marked visible, so the updates below send no new ping and only collect
    // this one.
    Waiting(server);
    // 800 is the default of cl_maxPing and the limit is inclusive: at 800 ms the ping still waits,
    // at 801 ms it has timed out.
    ClientTest::FakeMilliseconds() += 800;
    EXPECT_TRUE(CL_UpdateVisiblePings(1));
    EXPECT_EQ(Client::Browser().globalServers[0].pingStatus, PingStatus::Waiting);
    EXPECT_EQ(Client::Browser().globalServers[0].ping, 0);
    ClientTest::FakeMilliseconds() += 1;
    EXPECT_FALSE(CL_UpdateVisiblePings(1));
    EXPECT_EQ(Client::Browser().globalServers[0].pingStatus, PingStatus::TimedOut);
    // Port 0 means that the slot is free again.
    EXPECT_EQ(Client::Browser().pings[0].address.port, 0);
}

} // namespace
