/*
 * Tests the client packet path from the socket to the game module. Send has the scripted peer put
 * a packet on the wire and then lets the server take it in; hooks installed by SetUp write each
 * call that reaches the game module into gameCalls. The tests compare that list, the client's
 * record and the log, for commands, flood protection, moves, earlier maps and the matching of
 * packets to clients.
 */
#include "engine/server/game/ClientMessages.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetPacket.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/ServerFrame.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/testing/LevelFixture.h"

namespace {

using ServerTest::Hex;
using ServerTest::kAnn;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// What Send uses unless told otherwise; the last test passes 99 to play a stranger.
constexpr int kQport = 4242;

// Filled by the hooks from SetUp and cleared there, so that no test sees the calls of another.
std::vector<std::string> gameCalls;

// The Python client's packets as the server's socket delivers them, and what reached the
// game module.
class ClientMessagesTest : public ServerTest::LevelFixture {
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        gameCalls.clear();
        gameClientMessages.clientCommand = [](int clientNum, const char* text) {
            gameCalls.push_back(Str::Format("command %d %s", clientNum, text));
        };
        // Records the time of the command held in lastUsercmd during the call, which shows which
        // command each think ran with.
        gameClientMessages.clientThink = [](int clientNum) {
            gameCalls.push_back(Str::Format("think %d %d", clientNum, svs.clients[static_cast<size_t>(clientNum)].lastUsercmd.serverTime));
        };
        gameClientMessages.clientBegin = [](int clientNum) { gameCalls.push_back(Str::Format("begin %d", clientNum)); };
        // These two ids make three ranges for the tests: 20 is the current map, 15 to 19 are
        // ignored as outdated, and anything below 15 is an earlier map.
        levelState.serverId = 20;
        levelState.restartedServerId = 15;
        Cvar_Get("sv_floodProtect", "0", 0);
        Cvar_Get("com_speeds", "0", 0);
    }
    void TearDown() override
    {
        // Cvars outlive a test, so the values a test may have changed go back to "0".
        Cvar_Set("sv_floodProtect", "0");
        Cvar_Set("com_speeds", "0");
        LevelFixture::TearDown();
    }

    // A packet of the current map from the client, with these items after its header.
    void Send(const std::string& items, int serverId = 20, int qport = kQport)
    {
        // Acknowledges the newest message and every reliable command sent so far, read from the
        // server's own record, so the packet passes the acknowledgement checks and a test only has
        // to care about its items.
        const serverClient_t& ann = Slot(kAnn);
        const std::string line = Str::Format("packet %d id=%d ack=%d rel=%d %s", qport, serverId,
            ann.netchan.outgoingSequence - 1, ann.reliableSequence, items);
        EXPECT_THAT(peer->Command(line), StartsWith("sent"));
        ServerTest::DeliverPackets();
    }

    static std::string Command(int number, const std::string& text)
    {
        // The text goes as hex because the peer's line separates its items with spaces.
        return Str::Format("cmd=%d:%s", number, Hex(text));
    }
};

TEST_F(ClientMessagesTest, CommandsRunOnceAndInOrderAndAGapDropsTheClient)
{
    serverClient_t& ann = ActiveAnn();
    Send(Command(1, "say a") + " " + Command(2, "say b") + " eof");
    // The client repeats what it has not seen acknowledged.
    Send(Command(2, "say b") + " " + Command(3, "say c") + " eof");
    // Command 2 came in both packets and is listed once.
    EXPECT_THAT(gameCalls, ElementsAre("command 1 say a", "command 1 say b", "command 1 say c"));
    EXPECT_EQ(ann.lastClientCommand, 3);
    EXPECT_STREQ(ann.lastClientCommandString, "say c");
    EXPECT_EQ(CountLogged("clientCommand: Ann^* : 3 : say c"), 1);

    gameCalls.clear();
    // Number 5 is missing: 4 still runs, 6 shows the gap and drops the client, and 7 is not read
    // any more.
    Send(Command(4, "say d") + " " + Command(6, "say f") + " " + Command(7, "say g") + " eof");
    EXPECT_THAT(gameCalls, ElementsAre("command 1 say d"));
    EXPECT_EQ(CountLogged("Client Ann lost 1 clientCommands"), 1);
    EXPECT_EQ(ann.state, clientState_t::CS_ZOMBIE);
    EXPECT_THAT(Pending(ann).back(), HasSubstr("Lost reliable commands"));
}

TEST_F(ClientMessagesTest, BuiltInCommandsAreTheServersOwn)
{
    serverClient_t& ann = ActiveAnn();
    // The second command is empty: it runs nothing, but its number must still count, or the next
    // one would look like a gap.
    Send(Command(1, "userinfo " + Cmd::Escape("\\name\\Bea\\rate\\25000")) + " " + Command(2, "") + " eof");
    EXPECT_STREQ(ann.name, "Bea");
    EXPECT_THAT(gameCalls, IsEmpty());
    EXPECT_EQ(ann.lastClientCommand, 2);

    Send(Command(3, "disconnect") + " eof");
    EXPECT_EQ(ann.state, clientState_t::CS_ZOMBIE);
    EXPECT_THAT(Pending(ann).back(), HasSubstr("disconnected"));
}

TEST_F(ClientMessagesTest, FloodProtectionOnADedicatedServerSparesTheExemptCommands)
{
    Cvar_Set("sv_floodProtect", "1");
    serverClient_t& ann = ActiveAnn();
    // The first command is admitted at 10000 and moves the limit to 10800. At 10500 "say two" is
    // refused, while the three exempt ones pass, the last in mixed case.
    svs.time = 10000;
    Send(Command(1, "say one") + " eof");
    svs.time += 500;
    Send(Command(2, "say two") + " " + Command(3, "team red") + " " + Command(4, "score") + " " + Command(5, "ForceTapOut") + " eof");
    EXPECT_THAT(gameCalls, ElementsAre("command 1 say one", "command 1 team red", "command 1 score", "command 1 ForceTapOut"));
    EXPECT_EQ(CountLogged("client text ignored for Ann^*: say"), 1);
    EXPECT_EQ(ann.lastClientCommand, 5);
    // Still 10000 + 800: neither the refused command nor the exempt ones moved it.
    EXPECT_EQ(ann.nextReliableTime, 10800);

    // Once the allowance is back, the next one runs.
    svs.time += 300;
    // The time is now exactly 10800, the first moment at which a command is admitted again.
    Send(Command(6, "say three") + " eof");
    EXPECT_EQ(gameCalls.back(), "command 1 say three");
}

TEST_F(ClientMessagesTest, MovesOutsideTheCountLimitsAreIgnored)
{
    struct Row {
        int count;
        const char* line;
    };
    // The values just outside the allowed 1 to 32.
    const Row rows[] = {{0, "cmdCount < 1"}, {33, "cmdCount > MAX_PACKET_USERCMDS"}};
    serverClient_t& ann = ActiveAnn();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        std::string commands;
        // A count of 0 still carries one command body, so it is the count byte and not an empty
        // move that is refused.
        for (int i = 1; i <= std::max(row.count, 1); ++i)
            commands += Str::Format("%s%d", i > 1 ? "/" : "", 100 + i);
        Send(Str::Format("count=%d move=%s eof", row.count, commands));
        EXPECT_EQ(CountLogged(row.line), 1);
        EXPECT_THAT(gameCalls, IsEmpty());
        EXPECT_EQ(ann.lastUsercmd.serverTime, 0);
    }
}

TEST_F(ClientMessagesTest, MovesRunOnceEachWithTheirValuesKeptInRange)
{
    serverClient_t& ann = ActiveAnn();
    // The two commands differ in time and in the last field. The -128 is there to be limited: it
    // must arrive as -127, while 127 and -5 stay as they are.
    Send("move=100,65535,1,2,-128,127,-5,3,128,9,250,7/120,65535,1,2,-128,127,-5,3,128,9,250,5 eof");
    EXPECT_THAT(gameCalls, ElementsAre("think 1 100", "think 1 120"));
    const userCommand_t& last = ann.lastUsercmd;
    EXPECT_EQ(last.angles[0], 65535);
    EXPECT_EQ(last.angles[2], 2);
    EXPECT_EQ(last.forwardmove, -127);
    EXPECT_EQ(last.rightmove, 127);
    EXPECT_EQ(last.upmove, -5);
    EXPECT_EQ(last.buttons[0], 3);
    EXPECT_EQ(last.buttons[1], 128);
    EXPECT_EQ(last.userCmdValue, 9);
    EXPECT_EQ(last.userCmdValue2, 250);
    EXPECT_EQ(last.doubleTap, 5);
    // A delta move names the acknowledged message as the base for the next snapshot, and that
    // message's frame is stamped with the time of the acknowledgement.
    EXPECT_EQ(ann.deltaMessage, ann.messageAcknowledge);
    EXPECT_EQ(ann.frames[ann.messageAcknowledge % kPacketBackup].messageAcked, svs.time);

    // Repeats of commands already run, and one from after the packet's last, are skipped.
    gameCalls.clear();
    // The client stands at 120, so 110 and 120 have been run; 1000 lies after the packet's last
    // time, 140. Only 140 is left.
    Send("movenodelta=110/120/1000/140 eof");
    EXPECT_THAT(gameCalls, ElementsAre("think 1 140"));
    // A move without delta asks for a full snapshot, which -1 records.
    EXPECT_EQ(ann.deltaMessage, -1);
    gameCalls.clear();
    Send("move=130/140/150 eof");
    EXPECT_THAT(gameCalls, ElementsAre("think 1 150"));
}

TEST_F(ClientMessagesTest, TheFirstMoveAfterTheGamestatePutsTheClientInTheWorld)
{
    serverClient_t& ann = Ann(clientState_t::CS_PRIMED);
    // The client has its gamestate but is not yet in the world; the first move has to make it
    // active and give it its entity.
    Send("move=200/225 eof");
    EXPECT_EQ(ann.state, clientState_t::CS_ACTIVE);
    EXPECT_EQ(ann.gentity, SV_GentityNum(kAnn));
    // The first command came in with the client; only the later one is thought.
    EXPECT_THAT(gameCalls, ElementsAre("begin 1", "think 1 225"));
}

TEST_F(ClientMessagesTest, PacketEndingsOtherThanTheEndMarkerWarn)
{
    ActiveAnn();
    // 9 is read as the opcode and is neither a command nor a move, and no end marker follows, so
    // both warnings come.
    Send("byte=9");
    EXPECT_EQ(CountLogged("bad command byte for client 1"), 1);
    EXPECT_EQ(CountLogged("missing clc_EOF byte for client 1"), 1);
    // The move itself is good, so only the count for the end marker goes up, from 1 to 2.
    Send("move=300");
    EXPECT_EQ(CountLogged("missing clc_EOF byte for client 1"), 2);
}

TEST_F(ClientMessagesTest, AClientOfAnEarlierMapGetsTheGamestateAgainAndOnlyItsCommandsCount)
{
    serverClient_t& ann = ActiveAnn();
    // The gamestate is sent again only when the client acknowledges a later message. Setting its
    // number to 0 and sending a snapshot arranges that.
    ann.gamestateMessageNum = 0;
    (void)Snapshot(ann);

    // Before the last restart of this map: nothing of it is used.
    Send(Command(1, "say old") + " move=400 eof", 17);
    EXPECT_EQ(CountLogged("Ann^*: ignoring pre map_restart / outdated client message"), 1);
    EXPECT_EQ(ann.lastClientCommand, 0);

    // Of an earlier map: the gamestate again, the commands without the built-in table.
    Send(Command(1, "userinfo \"\\name\\Bea\"") + " move=400 eof", 9);
    EXPECT_EQ(CountLogged("Ann^*: sending gamestate"), 1);
    EXPECT_EQ(ann.state, clientState_t::CS_PRIMED);
    EXPECT_STREQ(ann.name, "Ann");
    EXPECT_THAT(gameCalls, ElementsAre("command 1 userinfo \"\\name\\Bea\""));
    EXPECT_THAT(ServerTest::ReceiveMessage(*peer).Item("gamestate:"), StartsWith("gamestate:"));

    // "disconnect" is the one built-in command that still works with an old id.
    Send(Command(2, "disconnect") + " eof", 9);
    EXPECT_EQ(ann.state, clientState_t::CS_ZOMBIE);
}

TEST_F(ClientMessagesTest, PacketsFindTheirClientByHostAndQport)
{
    serverClient_t& ann = ActiveAnn();
    // Kept by value, since the server is expected to overwrite the port in the record.
    const uint16_t oldPort = ann.netchan.remoteAddress.port;
    // A translator gave the client a new port: same host, same qport.
    const uint16_t newPort = ServerTest::PortOf(peer->Command("rebind"));
    Send(Command(1, "say moved") + " eof");
    EXPECT_EQ(CountLogged("SV_PacketEvent: fixing up a translated port"), 1);
    EXPECT_NE(ann.netchan.remoteAddress.port, oldPort);
    EXPECT_EQ(ann.netchan.remoteAddress.port, ServerTest::Address127(1, newPort).port);
    EXPECT_THAT(gameCalls, ElementsAre("command 1 say moved"));
    EXPECT_EQ(ann.lastPacketTime, svs.time);

    // An unknown qport gets the out-of-band "disconnect" and nothing else happens.
    gameCalls.clear();
    // The command number would be the right one for Ann; only the qport is wrong, so her record
    // must not change.
    Send(Command(2, "say lost") + " eof", 20, 99);
    EXPECT_EQ(peer->Command("recv"), "reply " + Hex("disconnect"));
    EXPECT_EQ(peer->Command("recv"), "none");
    EXPECT_THAT(gameCalls, IsEmpty());
    EXPECT_EQ(ann.lastClientCommand, 1);

    // With this value the server logs the time it took for a packet; one packet must give exactly
    // one such line.
    Cvar_Set("com_speeds", "3");
    Send(Command(2, "say timed") + " eof");
    EXPECT_EQ(static_cast<int>(std::count_if(capture.lines.begin(), capture.lines.end(),
                  [](const std::string& line) { return line.find("SV_PacketEvent time: ") != std::string::npos; })),
        1);
}

} // namespace
