/*
 * Drives connection requests from start to end and checks the reply, the slot and the log. Remote
 * players are played by a peer that talks to the server over a socket, while the local player
 * calls SVC_DirectConnect directly and reads its answer from the loopback queue. A connect
 * normally needs a fresh challenge, so the Connect helper asks for one each time. Changing the
 * peer's port and the qport together makes it a new player; changing only one makes it the old
 * one.
 */
#include "engine/server/connectionless/ConnectRequest.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/InfoString.h"
#include "engine/network/Loopback.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/testing/ServerSocketFixture.h"

namespace {

using ServerTest::PortOf;
using ServerTest::ServerSocketFixture;

class ConnectRequest : public ServerSocketFixture {
protected:
    void SetUp() override
    {
        ServerSocketFixture::SetUp();
        // Far above the reconnect limit, so that a slot with a last connect time of 0 does not
        // look recently used: 100000 - 0 is well over 3000.
        svs.time = 100000;
        clientPort = StartClient();
    }
    void TearDown() override
    {
        // The callback and the settings are global and would otherwise reach the next test.
        gameClientConnect = nullptr;
        Cvar::SetValue("sv_privateClients", "0");
        Cvar_Set("sv_privatePassword", "");
        ServerSocketFixture::TearDown();
    }

    // A challenge, then a connect with it and these further pairs.
    std::string Connect(const std::string& pairs, int qport = 1234)
    {
        EXPECT_TRUE(Ask("getchallenge").starts_with("challengeResponse "));
        return Ask("connect protocol=86 qport=" + std::to_string(qport) + " challenge=@ " + pairs);
    }

    // Takes one packet queued for the local client and returns its text without the 4-byte
    // out-of-band marker, or "none" when nothing was sent.
    static std::string Loopback()
    {
        std::vector<uint8_t> buffer(kMaxMsgLen);
        msg_t msg;
        MSG_Init(&msg, buffer.data(), kMaxMsgLen);
        netAddress_t from;
        if (!NET_GetLoopPacket(netSource_t::client, from, msg))
            return "none";
        return std::string(reinterpret_cast<const char*>(msg.data) + 4, reinterpret_cast<const char*>(msg.data) + msg.usedBytes);
    }

    uint16_t clientPort = 0;
};

TEST_F(ConnectRequest, CompressedUserinfoGetsASlot)
{
    // The quote inside cl_guid must survive the way through compression, command parsing and the
    // info string.
    EXPECT_EQ(Connect("name=Ann pubkey=KEY rate=25000 cl_guid=x\"y"), "connectResponse");
    const serverClient_t& client = Slot(0);
    EXPECT_EQ(client.state, clientState_t::CS_CONNECTED);
    EXPECT_STREQ(client.name, "Ann");
    EXPECT_EQ(client.publicKey, "KEY");
    EXPECT_EQ(client.netchan.qport, 1234);
    EXPECT_EQ(client.netchan.remoteAddress.port, Net::HostToNetwork16(clientPort));
    EXPECT_EQ(client.netchan.outgoingSequence, 1);
    EXPECT_EQ(client.gamestateMessageNum, -1);
    EXPECT_EQ(client.lastConnectTime, svs.time);
    EXPECT_EQ(client.gentity, &entities[0]);
    const InfoMap userinfo = InfoStringToMap(client.userinfo);
    // The key was moved to its own field and must be gone from the text.
    EXPECT_EQ(userinfo.count("pubkey"), 0u);
    EXPECT_EQ(userinfo.at("ip"), "127.0.0.1");
    EXPECT_EQ(userinfo.at("cl_guid"), "x\"y");
    EXPECT_EQ(userinfo.at("protocol"), "86");
    EXPECT_EQ(CountLogged("Client 0 connecting"), 1);
    EXPECT_EQ(CountLogged("Going from CS_FREE to CS_CONNECTED for Ann"), 1);

    // The same packet again, once the reconnect limit has passed: its challenge is used up.
    svs.time += 3000;
    EXPECT_EQ(Ask("connect protocol=86 qport=1234 challenge=@ name=Ann"),
        "print\n[err_dialog]No or bad challenge for address.");
}

TEST_F(ConnectRequest, RefusalsArePrinted)
{
    // No "protocol" key at all, which reads as version 0.
    EXPECT_EQ(Ask("connect qport=1 name=A"), "print\nServer uses protocol version 86 (yours is 0).");
    EXPECT_EQ(Ask("connect protocol=71 qport=1"), "print\nServer uses protocol version 86 (yours is 71).");
    EXPECT_EQ(Ask("connect protocol=86 qport=1"), "print\n[err_dialog]No or bad challenge for address.");
    // Well-formed hexadecimal of the usual length, but never issued.
    EXPECT_EQ(Ask("connect protocol=86 qport=1 challenge=00ff00ff00ff00ff"),
        "print\n[err_dialog]No or bad challenge for address.");

    gameClientConnect = [](int, bool firstTime, bool isBot) -> std::optional<std::string> {
        EXPECT_TRUE(firstTime);
        EXPECT_FALSE(isBot);
        return "You are banned.";
    };
    EXPECT_EQ(Connect("name=A"), "print\n[err_dialog]You are banned.");
    // The game module is asked after the slot has been prepared, so this checks that the refusal
    // leaves it free.
    EXPECT_EQ(Slot(0).state, clientState_t::CS_FREE);
    // Two full stops: one from the reason and one from the log format.
    EXPECT_EQ(CountLogged("Game rejected a connection: You are banned.."), 1);
    gameClientConnect = nullptr;

    // These players are on the loopback, so none of them matches the peer's address and the
    // request cannot pass as a reconnect.
    for (int i = 0; i < ServerTest::kSlots; ++i)
        Human(i, "P");
    Cvar_Set("sv_fullmsg", "No room.");
    EXPECT_EQ(Connect("name=A", 77), "print\nNo room.");
    // Restored here because TearDown does not touch this setting.
    Cvar_Set("sv_fullmsg", "Server is full.");
    EXPECT_EQ(CountLogged("Rejected a connection."), 1);
}

TEST_F(ConnectRequest, ReconnectWithinTheLimitIsIgnoredThenReusesTheSlot)
{
    // Occupies slot 0, so Ann lands in slot 1 and the checks below cannot pass merely because the
    // first slot was picked.
    Human(0, "Other"); // over the loopback
    ASSERT_EQ(Connect("name=Ann"), "connectResponse");
    // One millisecond short of the 3 second limit. The request is dropped without a reply, hence
    // "none".
    svs.time += 2999;
    EXPECT_EQ(Connect("name=Ann"), "none");
    EXPECT_EQ(CountLogged("127.0.0.1: reconnect rejected: too soon"), 1);
    // Another port but the same qport is the same player behind a translating router.
    clientPort = PortOf(peer->Command("rebind"));
    // Makes it exactly 3000 ms since the accepted connect; the rejected try in between did not
    // restart the interval.
    svs.time += 1;
    EXPECT_EQ(Connect("name=Ann2"), "connectResponse");
    EXPECT_EQ(CountLogged("127.0.0.1:reconnect"), 1);
    EXPECT_STREQ(Slot(1).name, "Ann2");
    // Still free, so the reconnect took no second slot.
    EXPECT_EQ(Slot(2).state, clientState_t::CS_FREE);
    // Another port and another qport: a second player on that host.
    clientPort = PortOf(peer->Command("rebind"));
    EXPECT_EQ(Connect("name=Bea", 999), "connectResponse");
    EXPECT_STREQ(Slot(2).name, "Bea");
}

// Slots 0 and 1 are private and only 2 and 3 are open to all. A takes 2, B goes to 0 with the
// password, and C takes 3 with a wrong one. D is then refused although slot 1 is still free.
TEST_F(ConnectRequest, PrivateSlotsOpenOnlyWithThePassword)
{
    Cvar::SetValue("sv_privateClients", "2");
    EXPECT_EQ(Connect("name=A password="), "connectResponse");
    EXPECT_STREQ(Slot(2).name, "A"); // no password set: nobody qualifies
    Cvar_Set("sv_privatePassword", "secret");
    // A new port along with a new qport; with either one kept, the request would count as A
    // reconnecting and be dropped as too soon.
    clientPort = PortOf(peer->Command("rebind"));
    EXPECT_EQ(Connect("name=B password=secret", 2), "connectResponse");
    EXPECT_STREQ(Slot(0).name, "B");
    clientPort = PortOf(peer->Command("rebind"));
    EXPECT_EQ(Connect("name=C password=wrong", 3), "connectResponse");
    EXPECT_STREQ(Slot(3).name, "C");
    clientPort = PortOf(peer->Command("rebind"));
    EXPECT_EQ(Connect("name=D", 4), "print\nServer is full.");
}

TEST_F(ConnectRequest, TheFirstAndTheLastPlayerForceAHeartbeat)
{
    const int before = SV_HeartbeatRequests();
    for (int i = 0; i < ServerTest::kSlots; ++i) {
        SCOPED_TRACE(i);
        clientPort = PortOf(peer->Command("rebind"));
        ASSERT_EQ(Connect("name=P", 10 + i), "connectResponse");
        // The first player brings the count to 1, those in the middle leave it there, and the one
        // who fills the server brings it to 2.
        const int expected = i == 0 ? 1 : i < ServerTest::kSlots - 1 ? 1 : 2;
        EXPECT_EQ(SV_HeartbeatRequests() - before, expected);
    }
}

TEST_F(ConnectRequest, TheLocalPlayerNeedsNoChallengeAndIsRefusedWhenFull)
{
    netAddress_t loopback;
    loopback.type = Net::AddressType::Loopback;
    SVC_DirectConnect(loopback, Cmd::Args(std::vector<std::string> {"connect", "\\protocol\\86\\qport\\5\\name\\Me"}));
    EXPECT_EQ(Loopback(), "connectResponse");
    EXPECT_EQ(InfoStringToMap(Slot(0).userinfo).at("ip"), "loopback");

    // A full server refuses the local player like any other instead of stopping the program.
    for (int i = 0; i < ServerTest::kSlots; ++i) {
        Human(i, "P");
        // Moves the players off the loopback; otherwise the local player would be matched to one
        // of their slots as a reconnect and never meet the full server.
        Slot(i).netchan.remoteAddress = ServerTest::Address127(2, 27960);
    }
    SVC_DirectConnect(loopback, Cmd::Args(std::vector<std::string> {"connect", "\\protocol\\86\\qport\\6\\name\\Me"}));
    EXPECT_EQ(Loopback(), "print\nServer is full.");
    EXPECT_EQ(Slot(0).state, clientState_t::CS_ACTIVE);

    // Only bots: the last one makes room.
    for (int i = 0; i < ServerTest::kSlots; ++i) {
        // Clears the channel, and with it the address given to the earlier player, before the slot
        // becomes a bot's.
        Slot(i).netchan = {};
        Bot(i, "B");
    }
    SVC_DirectConnect(loopback, Cmd::Args(std::vector<std::string> {"connect", "\\protocol\\86\\qport\\6\\name\\Me"}));
    EXPECT_EQ(Loopback(), "connectResponse");
    // The bot in the last slot was dropped and its record now belongs to the local player.
    EXPECT_STREQ(Slot(ServerTest::kSlots - 1).name, "Me");
}

} // namespace
