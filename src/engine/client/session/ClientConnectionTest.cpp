#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/session/Connection.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/client/testing/CvarRows.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"
#include "engine/network/NetConfig.h"
#include "engine/network/testing/PrivateNetwork.h"

namespace {

using ClientTest::ClientFixture;
using Client::ConnState;
using ::testing::HasSubstr;
using ::testing::Not;

// Returns what the command logged. Whatever the command itself buffers is captured too, which the
// replay in ReconnectCases relies on. There is no handler here for a drop, so the disconnect test
// works on the buffer directly.
std::string RunCommand(const std::string& command)
{
    return CapturedLog([&] {
        Cmd::BufferCommandText(command);
        Cmd::ExecuteCommandBuffer();
    });
}

using ClientCvars = ClientFixture;

TEST_F(ClientCvars, RegisteredWithTheirDefaultsFlagsAndDescriptions)
{
    // Flag values as on the wire: archive 0x1, user info 0x2, latch 0x20, read-only 0x40,
    // temporary 0x100.
    const ClientTest::CvarRow kRows[] = {
        {"name", "UnnamedPlayer", 0x1 | 0x2, "player display name"},
        {"password", "", 0x2, "client's password to get into the server"},
        {"snaps", "40", 0x2, "snapshots per second that the client wants from the server"},
        {"demo.status.isrecording", "off", 0x40, "(Read-only) Whether there is a demo currently being recorded"},
        {"demo.status.filename", "", 0x40, "(Read-only) Name of the demo currently being recorded"},
        {"cl_running", "0", 0x40, nullptr},
        {"cl_timeout", "200", 0, nullptr},
        {"cl_timeNudge", "0", 0x100, nullptr},
        {"cl_shownet", "0", 0x100, nullptr},
        {"cl_showSend", "0", 0x100, nullptr},
        {"cl_showTimeDelta", "0", 0x100, nullptr},
        {"cl_nodelta", "0", 0, nullptr},
        {"cl_noprint", "0", 0, nullptr},
        {"activeAction", "", 0x100, nullptr},
        {"cl_autorecord", "0", 0x100, nullptr},
        {"cl_allowDownload", "1", 0, nullptr},
        {"cl_maxpackets", "125", 0, nullptr},
        {"cl_packetdup", "1", 0, nullptr},
        {"rate", "25000", 0x1 | 0x2, nullptr},
        {"cl_aviFrameRate", "25", 0, nullptr},
        {"cl_useMumble", "0", 0x20, nullptr},
        {"cl_mumbleScale", "0.0254", 0, nullptr},
    };
    ClientTest::ExpectCvarRows(kRows);
    // PrintUserInfo masks by this property, so clientinfo would print the password in clear
    // without it.
    EXPECT_TRUE(Cvar::IsSecret("password"));
}

TEST_F(ClientCvars, InitialisationLogsItsStepsRegistersItsCommandsAndRuns)
{
    EXPECT_TRUE(LinesInOrder(ClientTest::InitLog(),
        {"----- Client Initialization -----", "Loading RSA keys from pubkey", "----- Client Initialization Complete -----"}));
    for (const char* name : {"cmd", "configstrings", "clientinfo", "snd_restart", "vid_restart", "disconnect", "connect",
             "reconnect", "localservers", "globalservers", "ping", "serverstatus", "showip", "updatescreen"})
        EXPECT_TRUE(Cmd::CommandExists(name)) << name;
    // The registered default is "0", so "1" here shows that initialisation itself switched the
    // value.
    EXPECT_EQ(Cvar::GetValue("cl_running"), "1");
}

class ClientConnect : public ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        ClientTest::OpenSocket127();
    }
    void TearDown() override
    {
        // Reverse of SetUp: the network goes down before the client fixture it was opened on.
        NET_Config(false);
        ClientFixture::TearDown();
    }
};

TEST_F(ClientConnect, SchemeAndPasswordAreStrippedAndTheChallengeLeavesInTheSameFrame)
{
    // The scheme is matched without regard to case, so both spellings must give the same result.
    for (const char* scheme : {"ozt://", "OZT://"}) {
        SCOPED_TRACE(scheme);
        ClientTest::PeerSocket server;
        const std::string host = "127.0.0.1:" + std::to_string(server.port);
        // Quoted: "//" starts a comment in command text.
        RunCommand(std::string("connect \"") + scheme + "Pw@" + host + "/x\"");
        // The argument splits in three: "Pw" before the '@' goes to the cvar, the host and port
        // stay, and "/x" is cut off.
        EXPECT_EQ(Cvar::GetValue("password"), "Pw");
        EXPECT_EQ(Client::Static().serverText, host);
        EXPECT_EQ(Cvar::GetValue("cl_currentServerAddress"), host);
        EXPECT_EQ(Cvar::GetValue("cl_currentServerIP"), host);
        EXPECT_EQ(Client::Static().state, ConnState::Connecting);
        // The connect command sets the last handshake far in the past, so the first frame already
        // sends.
        CL_Frame(16);
        EXPECT_EQ(server.Receive(), "\xff\xff\xff\xffgetchallenge");
        // The next one waits 3000 ms of client time.
        CL_Frame(2999);
        EXPECT_FALSE(server.Pending());
        // 2999 + 1 makes exactly 3000 ms since the last request, and the resend check holds back
        // only what is less than that.
        CL_Frame(1);
        EXPECT_EQ(server.Receive(), "\xff\xff\xff\xffgetchallenge");
        // Cleared so that the second scheme has to set the password itself.
        Cvar::SetValue("password", "");
    }
}

TEST_F(ClientConnect, ArgumentFormsAndFamilies)
{
    struct Case {
        const char* command;
        const char* logged;
        ConnState state;
    };
    // The first two rows have a wrong argument count and are refused before any state changes. An
    // unknown flag such as -x is only reported, and the connection goes on. An empty log text
    // matches anything, so the last two rows test the state alone.
    const Case kCases[] = {
        {"connect", "[-4|-6] <server>", ConnState::Disconnected},
        {"connect -4 a b", "[-4|-6] <server>", ConnState::Disconnected},
        {"connect -x 127.0.0.1", "only -4 or -6 as address type understood.", ConnState::Connecting},
        {"connect -6 [::1]:27961", "", ConnState::Connecting},
        {"connect -4 127.0.0.1", "", ConnState::Connecting},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        // Without this, a refused row would show the Connecting left by the row before it.
        Client::Static().state = ConnState::Disconnected;
        const std::string log = RunCommand(c.command);
        EXPECT_THAT(log, HasSubstr(c.logged));
        EXPECT_EQ(Client::Static().state, c.state);
    }
}

TEST_F(ClientConnect, LoopbackChallengesAtOnceWithoutAChallengeRequest)
{
    RunCommand("connect loopback");
    // A loopback address skips the Connecting state, and with it the getchallenge request.
    EXPECT_EQ(Client::Static().state, ConnState::Challenging);
    EXPECT_EQ(Client::Static().serverText, "loopback");
    CL_Frame(16);
    netAddress_t from;
    uint8_t buffer[kMaxMsgLen];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    ASSERT_TRUE(NET_GetLoopPacket(netSource_t::server, from, msg));
    // Four marker bytes and the eight of "connect " are the 12 left uncompressed. The literal is
    // split because 'c' is a hex digit and would otherwise be read as part of the \xff escape.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(msg.data), 12), "\xff\xff\xff\xff" "connect ");
    // One frame queues one request; the next is not due for another 3000 ms.
    EXPECT_FALSE(NET_GetLoopPacket(netSource_t::server, from, msg));
}

// Inside a network of its own, so that no look-up can leave the machine.
TEST_F(ClientConnect, AnUnresolvableServerLeavesTheClientDisconnected)
{
    // One name under the reserved .invalid domain, and two literal addresses whose family
    // contradicts the flag.
    for (const char* command : {"connect no-such-host.invalid", "connect -6 127.0.0.1", "connect -4 [::1]:27961"}) {
        SCOPED_TRACE(command);
        // The statement runs in a child process, so its log and state are out of reach here and
        // the verdict comes back as the exit code. The state starts as Connecting so that ending
        // in Disconnected is the command's doing.
        EXPECT_EXIT(
            {
                NetworkTest::EnterPrivateNetwork();
                Client::Static().state = ConnState::Connecting;
                const std::string log = RunCommand(command);
                std::exit(log.find("Bad server address") != std::string::npos
                            && Client::Static().state == ConnState::Disconnected
                        ? 0
                        : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

using ClientLifecycle = ClientFixture;

TEST_F(ClientLifecycle, ReconnectCases)
{
    EXPECT_THAT(RunCommand("reconnect"), HasSubstr("Can't reconnect to nothing."));
    // A server text without a stored command is what CL_PrepareForLocalMap leaves behind, hence
    // the message about localhost.
    Client::Static().serverText = "loopback";
    EXPECT_THAT(RunCommand("reconnect"), HasSubstr("Can't reconnect to localhost."));
    Client::Static().lastConnectCommand = "connect -4 [::1]:1";
    // Replayed: the IPv6 address under -4 does not resolve.
    EXPECT_THAT(RunCommand("reconnect"), HasSubstr("Bad server address"));
}

TEST_F(ClientLifecycle, CommandsThatNeedAnActiveGame)
{
    // Even Primed is refused, because both commands compare with Active for equality and not for
    // "at least".
    for (ConnState state : {ConnState::Disconnected, ConnState::Connected, ConnState::Primed}) {
        Client::Static().state = state;
        EXPECT_THAT(RunCommand("cmd say hi"), HasSubstr("Not connected to a server."));
        EXPECT_THAT(RunCommand("configstrings"), HasSubstr("Not connected to a server."));
    }
    Client::Static().state = ConnState::Active;
    Client::Game().configstrings[3] = "three";
    // The index is printed four wide, so 3 gets three spaces in front.
    EXPECT_THAT(RunCommand("configstrings"), HasSubstr("   3: three"));
    RunCommand("cmd say \"hello there\"");
    // The leading "cmd" is dropped, and the argument with a space is quoted again so that it stays
    // one argument.
    EXPECT_THAT(CL_PendingReliableCommands(), ::testing::ElementsAre("say \"hello there\""));
}

TEST_F(ClientLifecycle, ClientInfoMasksThePassword)
{
    Client::Static().state = ConnState::Connected;
    Client::Static().serverText = "127.0.0.1:27961";
    Cvar::SetValue("password", "hunter2");
    const std::string log = RunCommand("clientinfo");
    Cvar::SetValue("password", "");
    // The 4 is the numeric value of ConnState::Connected; changing the enumerators' order changes
    // this output.
    EXPECT_TRUE(LinesInOrder(log, {"--------- Client Information ---------", "state: 4", "Server: 127.0.0.1:27961",
                                      "User info settings:", "password", "********",
                                      "\n--------------------------------------\n"}));
    EXPECT_THAT(log, Not(HasSubstr("hunter2")));
}

TEST_F(ClientLifecycle, DisconnectCommandIsADropWithoutTheErrorFlag)
{
    // The drop itself is under test, so it is caught here and its flag and text are examined.
    Cmd::BufferCommandText("disconnect");
    try {
        Cmd::ExecuteCommandBuffer();
        ADD_FAILURE() << "no drop";
    } catch (const Sys::DropErr& drop) {
        EXPECT_FALSE(drop.error());
        EXPECT_EQ(drop.message(), "Disconnecting.");
    }
    EXPECT_EQ(Cvar::GetValue("com_errorMessage"), "");
}

TEST_F(ClientLifecycle, LocalMapStartChallengesTheLoopbackServer)
{
    CL_PrepareForLocalMap();
    // No frame is needed: the call sets the state and sends the first connect request itself.
    EXPECT_EQ(Client::Static().state, ConnState::Challenging);
    EXPECT_EQ(Client::Static().serverText, "loopback");
    // With no stored command, a later reconnect refuses instead of replaying an older server.
    EXPECT_TRUE(Client::Static().lastConnectCommand.empty());
    netAddress_t from;
    uint8_t buffer[kMaxMsgLen];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    ASSERT_TRUE(NET_GetLoopPacket(netSource_t::server, from, msg));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(msg.data), 12), "\xff\xff\xff\xff" "connect ");
    // Already connected to it: the connection is kept.
    Client::Static().state = ConnState::Active;
    // This entry must vanish although the connection stays, since the strings belong to the
    // previous map.
    Client::Game().configstrings[1] = "x";
    CL_PrepareForLocalMap();
    EXPECT_EQ(Client::Static().state, ConnState::Connected);
    EXPECT_TRUE(Client::Game().configstrings[1].empty());
    // The kept connection goes back to Connected without a second handshake, so nothing is queued.
    EXPECT_FALSE(NET_GetLoopPacket(netSource_t::server, from, msg));
}

} // namespace
