/*
 * Checks how CL_ProcessPacket reacts to single datagrams, judged by the log text and the client's
 * shared records. Each test puts the connection into a state, hands in a packet through Feed and
 * then looks at the state, the addresses and the times that the handlers left behind. Three
 * senders drive the address rules: the host being joined, the same host on another port, and
 * another host. The steps within a test build on each other, so their order matters.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/session/ConnectionlessPackets.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/network/NetChannel.h"

namespace {

using ClientTest::Address127;
using ClientTest::Packet;
using Client::ConnState;
using ::testing::HasSubstr;
using ::testing::Not;

class ClientPackets : public ClientTest::ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        // Texts such as "ignored" and "challenge: 1234" are logged at debug level, so the tests
        // would not see them at the default one.
        Cvar::SetValue("logs.level.default", "debug");
        // The handshake handlers and IsServer compare the sender with this address, which makes
        // `server` the host being joined.
        Client::Connection().handshakeAddress = server;
    }
    void TearDown() override
    {
        Cvar::SetValue("logs.level.default", "notice");
        ClientFixture::TearDown();
    }

    // What handling the packet logged; a drop's message is appended after "DROP ".
    std::string Feed(const netAddress_t& from, std::string_view text, bool outOfBand = true)
    {
        Packet packet(text, outOfBand);
        return CapturedLog([&] {
            // The drop is caught inside the captured call, so its message lands in the same
            // returned log as what was printed before it.
            try {
                CL_ProcessPacket(from, packet.msg);
            } catch (const Sys::DropErr& drop) {
                Log::DefaultLogger().Notice("DROP %s", drop.message());
            }
        });
    }

    void Connect()
    {
        // A connectResponse is accepted only in this state and only from handshakeAddress.
        // Accepting it also sets up the channel, which the tests of sequenced packets and
        // "disconnect" need.
        Client::Static().state = ConnState::Challenging;
        Feed(server, "connectResponse");
        ASSERT_EQ(Client::Static().state, ConnState::Connected);
    }

    const netAddress_t server = Address127(1, 27961);
    // Same host but another port: passes NET_CompareBaseAdr and fails NET_CompareAdr.
    const netAddress_t otherPort = Address127(1, 27999);
    const netAddress_t stranger = Address127(2, 27961);
};

TEST_F(ClientPackets, ChallengeResponseOnlyFromTheHostAsked)
{
    Client::Static().state = ConnState::Connecting;
    // Without a challenge argument the packet is dropped silently and the state stays.
    Feed(server, "challengeResponse");
    EXPECT_EQ(Client::Static().state, ConnState::Connecting);
    EXPECT_THAT(Feed(stranger, "challengeResponse 99"), HasSubstr("ignored"));
    EXPECT_EQ(Client::Static().state, ConnState::Connecting);
    // Any value other than -99999 will do; it shows that the accepted challenge resets the time.
    Client::Connection().lastHandshakeTime = 5;
    EXPECT_THAT(Feed(otherPort, "challengeResponse 1234"), HasSubstr("challenge: 1234"));
    EXPECT_EQ(Client::Static().state, ConnState::Challenging);
    EXPECT_EQ(Client::Connection().challenge, "1234");
    EXPECT_EQ(Client::Connection().lastHandshakeTime, -99999);
    // The handshake follows the port that answered, so the connectResponse must then come from
    // there.
    EXPECT_TRUE(NET_CompareAdr(Client::Connection().handshakeAddress, otherPort));
}

TEST_F(ClientPackets, ConnectResponseInEachState)
{
    EXPECT_THAT(Feed(server, "connectResponse"), HasSubstr("connectResponse packet while not connecting. Ignored."));
    Client::Static().state = ConnState::Challenging;
    const std::string log = Feed(stranger, "connectResponse");
    EXPECT_THAT(log, HasSubstr("connectResponse from a different address. Ignored."));
    EXPECT_THAT(log, HasSubstr("127.0.0.2:27961 should have been 127.0.0.1:27961"));
    EXPECT_EQ(Client::Static().state, ConnState::Challenging);
    Feed(server, "connectResponse");
    EXPECT_EQ(Client::Static().state, ConnState::Connected);
    EXPECT_TRUE(NET_CompareAdr(Client::Connection().channel.remoteAddress, server));
    EXPECT_EQ(Client::Connection().channel.outgoingSequence, 1);
    EXPECT_EQ(Client::Connection().lastSendTime, -9999);
    // The connected state is tested before anything else, so a repeated response cannot set the
    // channel up again.
    EXPECT_THAT(Feed(server, "connectResponse"), HasSubstr("Dup connect received. Ignored."));
    EXPECT_EQ(Client::Static().state, ConnState::Connected);
}

TEST_F(ClientPackets, RuntsAndForeignSequencedPackets)
{
    Client::Connection().lastReceiveTime = 0;
    // Three bytes are too short for the four-byte sequence. The receive time is updated in any
    // state, but the notice appears only from Connected on.
    EXPECT_THAT(Feed(server, "abc", false), Not(HasSubstr("Runt packet")));
    EXPECT_EQ(Client::Connection().lastReceiveTime, 100000);
    Connect();
    Client::Static().clientTime = 200000;
    EXPECT_THAT(Feed(server, "abc", false), HasSubstr("127.0.0.1:27961: Runt packet"));
    EXPECT_EQ(Client::Connection().lastReceiveTime, 200000);
    const netChannel_t before = Client::Connection().channel;
    // The length is given because the text holds zero bytes. The first four are not all 0xFF, so
    // the packet counts as sequenced and is refused by its address before Netchan_Process can
    // advance the channel.
    EXPECT_THAT(Feed(otherPort, std::string("\x05\0\0\0hello", 9), false),
        HasSubstr("127.0.0.1:27999: sequenced packet without connection"));
    EXPECT_EQ(Client::Connection().channel.incomingSequence, before.incomingSequence);
    EXPECT_EQ(Client::Static().state, ConnState::Connected);
}

TEST_F(ClientPackets, ServerDisconnectOnlyAfterSilence)
{
    Connect();
    // The silence must exceed 2999 ms: at 2999 the "disconnect" is only remembered, at 3000 it
    // drops.
    Client::Connection().lastReceiveTime = Client::Static().clientTime - 2999;
    EXPECT_THAT(Feed(server, "disconnect"), Not(HasSubstr("DROP")));
    EXPECT_THAT(Feed(stranger, "disconnect"), Not(HasSubstr("DROP")));
    Client::Connection().lastReceiveTime = Client::Static().clientTime - 3000;
    EXPECT_THAT(Feed(stranger, "disconnect"), Not(HasSubstr("DROP")));
    EXPECT_THAT(Feed(server, "disconnect"), HasSubstr("DROP Server disconnected for unknown reason"));
    EXPECT_EQ(Cvar::GetValue("com_errorMessage"), "Server disconnected for unknown reason");
}

TEST_F(ClientPackets, PrintsErrorsAndEchoes)
{
    struct Case {
        const netAddress_t* from;
        const char* packet;
        const char* logged;
        const char* lastServerText;
    };
    // The dialog prefix matches in any letter case and is cut from the kept text. An "error" logs
    // just one line and leaves lastServerText alone. An "echo" without a word, or from a stranger,
    // falls through to the unknown command.
    const Case kCases[] = {
        {&server, "print\n[ERR_dialog]You are banned", "DROP ^3Server disconnected:\n^7You are banned", "You are banned"},
        {&server, "print\nhello there", "hello there", "hello there"},
        {&stranger, "print\n[err_dialog]not from the server", "print from 127.0.0.2:27961 ignored", ""},
        {&server, "error\nthe server is full\nmore", "the server is full", ""},
        {&server, "echo", "Unknown connectionless packet command.", ""},
        {&stranger, "echo hello", "Unknown connectionless packet command.", ""},
        {&server, "getinfo", "Unknown connectionless packet command.", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.packet);
        // Cleared so that text left by one case cannot satisfy the next.
        Client::Connection().lastServerText.clear();
        const std::string log = Feed(*c.from, c.packet);
        EXPECT_THAT(log, HasSubstr(c.logged));
        EXPECT_THAT(log, Not(HasSubstr("more")));
        EXPECT_EQ(Client::Connection().lastServerText, c.lastServerText);
    }
}

} // namespace
