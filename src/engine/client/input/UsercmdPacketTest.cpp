/*
 * Checks the client's packets by sending them over a local UDP socket and reading them back. The
 * fixture points the client's channel at a peer socket; AddUsercmd fills the usercmd ring, Send
 * writes one packet, ReceiveWhole passes its datagrams through a server side channel, and Decode
 * turns the message into plain fields to compare. One test hands the bytes to a Python reader
 * instead, and others cover the send intervals, the reliable command queue and whole client
 * frames. Client state and cvars are global, so tests put back what they change, and a written
 * packet must be received before the next one is examined.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/input/Buttons.h"
#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientFrame.h"
#include "engine/client/input/UsercmdBuilder.h"
#include "engine/client/input/UsercmdPacket.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/LogText.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetConfig.h"
#include "engine/network/testing/PythonPeer.h"
#include "engine/server/records/ApplicationSeams.h"

namespace {

using ClientTest::ClientFixture;
using Client::ConnState;
using Sys::detail::DropMessage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What a client packet says, read back field by field.
struct DecodedPacket {
    // These defaults are what a packet lacking the part leaves: moveOp stays 0 when no usercmds
    // were sent, and ended stays false unless the end opcode was the one that stopped the reading.
    int32_t serverId = 0;
    int32_t messageAck = 0;
    int32_t commandAck = 0;
    std::vector<std::pair<int32_t, std::string>> commands;
    int32_t moveOp = 0;
    std::vector<userCommand_t> usercmds;
    bool ended = false;
};

// msg as the server's channel leaves it, behind its header.
DecodedPacket Decode(msg_t& msg)
{
    // The channel read its header in out of band mode, by whole bytes. The rest is bit coded, so
    // reading switches mode and starts at the first bit behind the header.
    msg.outOfBand = false;
    msg.bitPos = msg.readPos * 8;
    DecodedPacket packet;
    packet.serverId = MSG_ReadLong(&msg);
    packet.messageAck = MSG_ReadLong(&msg);
    packet.commandAck = MSG_ReadLong(&msg);
    for (;;) {
        const int32_t op = MSG_ReadByte(&msg);
        // Opcodes are compared as numbers, so a change of the enum's values shows up here: 2 and 3
        // are moves with and without delta, 4 a reliable command, 5 the end.
        if (op == 4) {
            // Read in a statement of its own, because the order in which function arguments are
            // evaluated is not fixed and the sequence stands before the text.
            const int32_t sequence = MSG_ReadLong(&msg);
            packet.commands.emplace_back(sequence, MSG_ReadString(&msg));
        } else if (op == 2 || op == 3) {
            packet.moveOp = op;
            const int32_t count = MSG_ReadByte(&msg);
            userCommand_t previous {};
            for (int32_t i = 0; i < count; ++i) {
                // Starting from a copy of the previous usercmd lets fields without a change keep
                // their value. The first starts from zeros, as in the writer.
                userCommand_t command = previous;
                // The flag bit is read first and picks the width: 1 means an 8 bit step from the
                // previous time, 0 the whole 32 bit time.
                command.serverTime = MSG_ReadBits(&msg, 1) ? previous.serverTime + MSG_ReadBits(&msg, 8)
                                                           : MSG_ReadBits(&msg, 32);
                if (MSG_ReadBits(&msg, 1)) {
                    for (int32_t& angle : command.angles)
                        angle = MSG_ReadDelta(&msg, angle, 16);
                    // A move of -3 arrives as 253, and the cast to int8_t makes it -3 again.
                    command.forwardmove = static_cast<int8_t>(MSG_ReadDelta(&msg, command.forwardmove, 8));
                    command.rightmove = static_cast<int8_t>(MSG_ReadDelta(&msg, command.rightmove, 8));
                    command.upmove = static_cast<int8_t>(MSG_ReadDelta(&msg, command.upmove, 8));
                    command.buttons[0] = static_cast<uint8_t>(MSG_ReadDelta(&msg, command.buttons[0], 8));
                    command.buttons[1] = static_cast<uint8_t>(MSG_ReadDelta(&msg, command.buttons[1], 8));
                    command.userCmdValue = static_cast<uint8_t>(MSG_ReadDelta(&msg, command.userCmdValue, 8));
                    command.userCmdValue2 = static_cast<uint8_t>(MSG_ReadDelta(&msg, command.userCmdValue2, 8));
                    command.doubleTap = static_cast<uint8_t>(MSG_ReadDelta(&msg, command.doubleTap, 3));
                }
                packet.usercmds.push_back(command);
                previous = command;
            }
        } else {
            // An unknown opcode also stops the loop, as its length cannot be known; ended then
            // stays false and the test sees it.
            packet.ended = op == 5;
            return packet;
        }
    }
}

class UsercmdPackets : public ClientFixture {
protected:
    // Both channels get the peer's address and the same 1234. The address is a loopback one given
    // as IP, so packets pass through a real socket and not the engine's loopback ring.
    void SetUp() override
    {
        ClientFixture::SetUp();
        ClientTest::OpenSocket127();
        netAddress_t address;
        ASSERT_EQ(NET_StringToAdr(("127.0.0.1:" + std::to_string(server.port)).c_str(), address, Net::AddressFamily::Ip),
            Net::kStringToAdrWithPort);
        Netchan_Setup(netSource_t::client, Client::Connection().channel, address, 1234);
        Netchan_Setup(netSource_t::server, serverChannel, address, 1234);
        Client::Static().state = ConnState::Active;
        Cvar::SetValue("cl_packetdup", "1");
        Cvar::SetValue("cl_nodelta", "0");
    }
    // Cvars outlive a test, so those changed here go back before the base fixture is torn down.
    void TearDown() override
    {
        NET_Config(false);
        Cvar::SetValue("cl_packetdup", "1");
        Cvar::SetValue("cl_showSend", "0");
        ClientFixture::TearDown();
    }

    void AddUsercmd(int32_t serverTime, int8_t forward = 0)
    {
        Client::ClientGame& cl = Client::Game();
        // The increment comes before the mask, so in a fresh game the first usercmd is number 1 in
        // slot 1. The slot is cleared because the ring of 64 may come round to an old usercmd.
        userCommand_t& command = cl.commands[++cl.commandNumber & 63];
        command = {};
        command.serverTime = serverTime;
        command.forwardmove = forward;
    }
    // The next whole message, through a server side channel that joins fragments.
    msg_t& ReceiveWhole()
    {
        // One datagram may be only a fragment: the loop goes on until Netchan_Process reports a
        // complete message. When nothing arrives the test is marked failed and the loop ends,
        // since waiting again could go on forever.
        for (;;) {
            const std::string datagram = server.Receive();
            EXPECT_NE(datagram, "(none)");
            if (datagram == "(none)")
                break;
            MSG_Init(&m_msg, m_bytes, sizeof(m_bytes));
            std::memcpy(m_bytes, datagram.data(), datagram.size());
            m_msg.usedBytes = static_cast<int32_t>(datagram.size());
            MSG_BeginReadingOOB(&m_msg);
            if (Netchan_Process(serverChannel, m_msg))
                break;
        }
        // The reference is to the fixture's single message, which the next call overwrites; take
        // what is needed before receiving again.
        return m_msg;
    }
    DecodedPacket Send()
    {
        CL_WriteUsercmdPacket();
        return Decode(ReceiveWhole());
    }

    ClientTest::PeerSocket server;
    netChannel_t serverChannel {};

private:
    uint8_t m_bytes[kMaxMsgLen + 16] {};
    msg_t m_msg {};
};

TEST_F(UsercmdPackets, HeaderCommandsAndMovesInOrder)
{
    Client::Game().mapServerId = 77;
    Client::Connection().lastMessageSequence = 12;
    Client::Connection().lastServerCommand = 5;
    CL_QueueReliableCommand("first");
    CL_QueueReliableCommand("second");
    // With 0 acknowledged and 2 queued, both commands are due.
    Client::Connection().lastAckedCommand = 0;
    AddUsercmd(1000, 5);
    AddUsercmd(1016, -3);
    const DecodedPacket packet = Send();
    EXPECT_EQ(packet.serverId, 77);
    EXPECT_EQ(packet.messageAck, 12);
    EXPECT_EQ(packet.commandAck, 5);
    using Command = std::pair<int32_t, std::string>;
    EXPECT_THAT(packet.commands, ElementsAre(Command { 1, "first" }, Command { 2, "second" }));
    // No snapshot yet: nothing to delta from.
    EXPECT_EQ(packet.moveOp, 3);
    ASSERT_EQ(packet.usercmds.size(), 2u);
    EXPECT_EQ(packet.usercmds[0].serverTime, 1000);
    EXPECT_EQ(packet.usercmds[0].forwardmove, 5);
    EXPECT_EQ(packet.usercmds[1].serverTime, 1016);
    EXPECT_EQ(packet.usercmds[1].forwardmove, -3);
    EXPECT_TRUE(packet.ended);
    // The first packet has sequence 1, so its record lies in slot 1. It must name usercmd 2 and
    // that usercmd's time, for later packets count their repeats from it.
    const Client::SentPacket& sent = Client::Game().sentPackets[1];
    EXPECT_EQ(sent.commandNumber, 2);
    EXPECT_EQ(sent.serverTime, 1016);
    EXPECT_EQ(sent.clientTime, Client::Static().clientTime);
}

// A reader outside this program checks the bits, so a mistake made alike in the writer and in
// Decode cannot pass unnoticed.
TEST_F(UsercmdPackets, PythonReaderDecodesTheUsercmdCoding)
{
    Client::Game().mapServerId = 77;
    Client::Connection().lastMessageSequence = 12;
    Client::Connection().lastServerCommand = 5;
    CL_QueueReliableCommand("first");
    CL_QueueReliableCommand("second");
    AddUsercmd(1000, 5);
    // Identical but for the time: 10 bits.
    AddUsercmd(1016, 5);
    // 300 ms on: the time goes whole.
    AddUsercmd(1316, -3);
    // Numbers start at 1, so slot 3 is the usercmd just added. Its button change adds 8 bits: 33
    // time, 1 change, 11 flags, 8 forward and 8 buttons make the 61.
    Client::Game().commands[3].buttons[0] = 4;
    CL_WriteUsercmdPacket();
    const msg_t& msg = ReceiveWhole();
    std::string hex;
    // Starts at readPos because the channel's header is not part of what the reader decodes.
    for (int32_t i = msg.readPos; i < msg.usedBytes; ++i)
        hex += Str::Format("%02x", msg.data[i]);
    NetworkTest::PythonPeer reader("python3", { VEXMOR_SOURCE_DIR "/src/engine/client/testdata/client_packet_reader.py" });
    // 53 bits for the first (33 time, 1 change, 11 flags, 8 forward), 10, then 61.
    EXPECT_EQ(reader.Command(hex),
        "id=77 ack=12 rel=5 cmd=1:6669727374 cmd=2:7365636f6e64 move=3:1000,0,0,0,5,0,0,0,0,0,0,0/"
        "1016,0,0,0,5,0,0,0,0,0,0,0/1316,0,0,0,-3,0,0,4,0,0,0,0 bits=124 eof");
}

TEST_F(UsercmdPackets, PacketDupRepeatsThePreviousPacketsUsercmds)
{
    struct Row {
        const char* packetDup;
        std::vector<size_t> counts;
        const char* readBack;
    };
    // In row "1", packet 3 looks back to packet 1, which ended at usercmd 1, and carries 3 - 1 =
    // 2. In row "9", cut to 5, all three packets look back to unused records with number 0, so
    // they carry 1, 2 and 3.
    const Row kRows[] = {
        { "0", { 1, 1, 1 }, "0" },
        { "1", { 1, 2, 2 }, "1" },
        { "-2", { 1, 1, 1 }, "0" },
        { "9", { 1, 2, 3 }, "5" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.packetDup);
        // Each row needs empty records and channels back at their first sequence, or the counts
        // would depend on the row before.
        Client::Game() = {};
        // A copy, because the setup below rewrites the channel that holds this address.
        const netAddress_t address = Client::Connection().channel.remoteAddress;
        Netchan_Setup(netSource_t::client, Client::Connection().channel, address, 1234);
        Netchan_Setup(netSource_t::server, serverChannel, address, 1234);
        Cvar::SetValue("cl_packetdup", row.packetDup);
        std::vector<size_t> counts;
        for (int i = 0; i < 3; ++i) {
            AddUsercmd(1000 + 10 * i);
            counts.push_back(Send().usercmds.size());
        }
        EXPECT_EQ(counts, row.counts);
        EXPECT_EQ(Cvar::GetValue("cl_packetdup"), row.readBack);
    }
}

TEST_F(UsercmdPackets, TimeAndChangeCoding)
{
    // Without repeats, each packet below carries just the usercmds added since the one before.
    Cvar::SetValue("cl_packetdup", "0");
    AddUsercmd(1000);
    AddUsercmd(1010);
    CL_WriteUsercmdPacket();
    const int32_t two = ReceiveWhole().usedBytes;
    // The usercmds take 34 + 10 = 44 bits in the first packet and 34 + 10 + 10 = 54 in this one;
    // only the step coding keeps the difference so small.
    AddUsercmd(2000);
    AddUsercmd(2010);
    AddUsercmd(2020);
    CL_WriteUsercmdPacket();
    // The third costs 10 bits before Huffman coding: 1 + 8 + 1.
    EXPECT_LE(ReceiveWhole().usedBytes, two + 3);

    AddUsercmd(2020);
    // 300 ms after the last, beyond the 255 an 8 bit step can hold, so this takes the whole time
    // path.
    AddUsercmd(2320);
    const DecodedPacket jump = Send();
    ASSERT_EQ(jump.usercmds.size(), 2u);
    EXPECT_EQ(jump.usercmds[1].serverTime, 2320);

    // 40 new usercmds against a limit of 32: the oldest 8, times 3000 to 3007, are left out and
    // the newest are kept.
    for (int i = 0; i < 40; ++i)
        AddUsercmd(3000 + i);
    DecodedPacket many;
    const std::string log = CapturedLog([&] { many = Send(); });
    EXPECT_THAT(log, HasSubstr("MAX_PACKET_USERCMDS"));
    ASSERT_EQ(many.usercmds.size(), 32u);
    EXPECT_EQ(many.usercmds.front().serverTime, 3008);
    EXPECT_EQ(many.usercmds.back().serverTime, 3039);
}

TEST_F(UsercmdPackets, FullSnapshotAskedWhenTheDeltaBaseIsMissing)
{
    struct Row {
        const char* name;
        bool valid;
        int32_t snapMessage;
        bool noDelta;
        bool waitsForFull;
        int32_t op;
    };
    // The first row meets every condition for a delta; each later row breaks exactly one of them,
    // so a condition dropped from the writer fails its own row.
    const Row kRows[] = {
        { "current snapshot", true, 12, false, false, 2 },
        { "cl_nodelta", true, 12, true, false, 3 },
        { "discarded delta", true, 11, false, false, 3 },
        { "invalid snapshot", false, 12, false, false, 3 },
        { "recording waits", true, 12, false, true, 3 },
    };
    Client::Connection().lastMessageSequence = 12;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Client::Game().snap.valid = row.valid;
        Client::Game().snap.messageNum = row.snapMessage;
        Cvar::SetValue("cl_nodelta", row.noDelta ? "1" : "0");
        Client::Connection().demoWaitsForFull = row.waitsForFull;
        // The move opcode is written only with at least one usercmd, so the packet needs one to
        // have an opcode to check.
        AddUsercmd(1000);
        EXPECT_EQ(Send().moveOp, row.op);
    }
    Cvar::SetValue("cl_nodelta", "0");
    Client::Connection().demoWaitsForFull = false;
}

TEST_F(UsercmdPackets, LongReliableQueueSpreadsOverPackets)
{
    const std::string text(1023, 'q');
    for (int i = 0; i < 255; ++i)
        CL_QueueReliableCommand(text);
    // This fills the queue at 256 unacknowledged commands. The next one drops with an error and
    // must leave lastQueuedCommand as it was.
    CL_QueueReliableCommand("one more");
    EXPECT_EQ(DropMessage([] { CL_QueueReliableCommand("too many"); }), "Client command overflow");
    EXPECT_EQ(Client::Connection().lastQueuedCommand, 256);

    // 256 commands of 1023 bytes cannot share one packet: each packet carries the oldest
    // that fit and the usercmds, and the rest follow as the server acknowledges them.
    int32_t next = 1;
    int packets = 0;
    // The limit of 20 packets ends the loop should the queue stop moving. An empty packet fails at
    // once, as nothing would then be acknowledged.
    while (next <= 256 && packets < 20) {
        AddUsercmd(1000 + packets);
        const DecodedPacket packet = Send();
        ++packets;
        ASSERT_FALSE(packet.commands.empty());
        for (const auto& [sequence, commandText] : packet.commands) {
            ASSERT_EQ(sequence, next);
            EXPECT_EQ(commandText.size(), sequence == 256 ? 8u : 1023u);
            ++next;
        }
        // The first packet has only one usercmd to send; with cl_packetdup 1 the later ones repeat
        // the previous packet's.
        EXPECT_EQ(packet.usercmds.size(), packets == 1 ? 1u : 2u);
        EXPECT_TRUE(packet.ended);
        // Plays the server's acknowledgement: the next packet must start at the first command this
        // one had no room for.
        Client::Connection().lastAckedCommand = next - 1;
    }
    EXPECT_EQ(next, 257);
    EXPECT_GT(packets, 1);
}

TEST_F(UsercmdPackets, QueueSkipsBlanksAndCutsLongTexts)
{
    // Spaces, a tab and a control character alone make no command, and no sequence number is used
    // up. Below, leading blanks are cut from a real command and a text of 1500 characters is
    // shortened to 1023.
    CL_QueueReliableCommand(" \t\x01   ");
    EXPECT_EQ(Client::Connection().lastQueuedCommand, 0);
    CL_QueueReliableCommand("  \tsay hi");
    CL_QueueReliableCommand(std::string(1500, 'x'));
    EXPECT_THAT(CL_PendingReliableCommands(), ElementsAre("say hi", std::string(1023, 'x')));
}

TEST_F(UsercmdPackets, ReadyToSendRules)
{
    // An address from a range reserved for documentation; the test only asks whether a packet is
    // due and sends none there.
    netAddress_t distant;
    ASSERT_EQ(NET_StringToAdr("203.0.113.5:27960", distant, Net::AddressFamily::Ip), Net::kStringToAdrWithPort);
    const netAddress_t near = Client::Connection().channel.remoteAddress;
    struct Row {
        const char* name;
        ConnState state;
        bool demo;
        bool download;
        bool distantServer;
        int32_t sinceSend; // ms since lastSendTime and since the last packet's record
        const char* maxPackets;
        bool ready;
        const char* maxPacketsAfter;
    };
    // Times stand on both sides of each limit: 49 and 50 for a download, 999 and 1000 before the
    // primed state, 32 and 33 for 1000 / 30, 65 and 66 for 1000 / 15. The loopback row holds an IP
    // address, so it passes by the LAN check and not by the address type.
    const Row kRows[] = {
        { "demo", ConnState::Active, true, false, false, 5000, "30", false, "30" },
        { "download early", ConnState::Active, false, true, false, 49, "30", false, "30" },
        { "download due", ConnState::Active, false, true, false, 50, "30", true, "30" },
        { "connected early", ConnState::Connected, false, false, false, 999, "30", false, "30" },
        { "connected due", ConnState::Loading, false, false, false, 1000, "30", true, "30" },
        { "loopback every frame", ConnState::Active, false, false, false, 0, "30", true, "30" },
        { "distant early", ConnState::Active, false, false, true, 32, "30", false, "30" },
        { "distant due", ConnState::Primed, false, false, true, 33, "30", true, "30" },
        { "raised to 15", ConnState::Active, false, false, true, 66, "10", true, "15" },
        { "raised, early", ConnState::Active, false, false, true, 65, "10", false, "15" },
        { "cut to 125", ConnState::Active, false, false, true, 8, "200", true, "125" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Client::Static().state = row.state;
        Client::Connection().demoPlaying = row.demo;
        Client::Static().downloadTempName = row.download ? "pkg/x.kzp.tmp" : "";
        Client::Connection().channel.remoteAddress = row.distantServer ? distant : near;
        // The download and idle rules measure from lastSendTime, the cl_maxpackets rule from the
        // last packet's record. Both get the same age, so a row need not know which one is read.
        Client::Connection().lastSendTime = Client::Static().clientTime - row.sinceSend;
        Client::Game().sentPackets[(Client::Connection().channel.outgoingSequence - 1) & 31].clientTime
            = Client::Static().clientTime - row.sinceSend;
        Cvar::SetValue("cl_maxpackets", row.maxPackets);
        EXPECT_EQ(CL_ReadyToSendPacket(), row.ready);
        EXPECT_EQ(Cvar::GetValue("cl_maxpackets"), row.maxPacketsAfter);
    }
    // The fixture's own teardown does not name these, so they are put back here.
    Client::Connection().demoPlaying = false;
    Client::Static().downloadTempName.clear();
    Client::Connection().channel.remoteAddress = near;
    Cvar::SetValue("cl_maxpackets", "125");
}

// The frame builds the command from the held buttons and sends it.
TEST_F(UsercmdPackets, HeldButtonsMoveThePlayerInTheFramesPackets)
{
    Client::FrameSteps& steps = Client::GetFrameSteps();
    steps.buildUsercmd = &CL_BuildUsercmd;
    steps.packetDue = &CL_ReadyToSendPacket;
    steps.sendPacket = &CL_WriteUsercmdPacket;
    Client::Buttons() = {};
    // From the primed state on; no snapshot is needed before the active one.
    Client::Static().state = ConnState::Primed;
    // The engine frame's clock advances with the client's frames.
    SV_SetFrameTimeFunction([] { return Client::Static().clientTime; });
    // The near address makes a packet due in every frame, so one CL_Frame gives one packet to
    // receive. The lambda returns a value, where gtest's ASSERT macros cannot be used; hence the
    // EXPECT and the empty usercmd as a fallback.
    const auto frame = [this] {
        Client::Connection().lastReceiveTime = Client::Static().clientTime;
        CL_Frame(16);
        const DecodedPacket packet = Decode(ReceiveWhole());
        EXPECT_FALSE(packet.usercmds.empty());
        return packet.usercmds.empty() ? userCommand_t {} : packet.usercmds.back();
    };
    struct Step {
        const char* command;
        int forward;
        bool walking;
    };
    // The steps build on each other: speed is pressed while forward is still held, which gives 64
    // and the walking bit, and its release must bring back 127.
    const Step steps_[] = { { "+forward x", 127, false }, { "+speed x", 64, true }, { "-speed x", 127, false },
        { "-forward x", 0, false } };
    for (const Step& step : steps_) {
        SCOPED_TRACE(step.command);
        Cmd::ExecuteCommand(step.command);
        (void)frame();
        // The frame right after the command is thrown away; in this second one the button has kept
        // its state from start to end, so the move has its full value.
        const userCommand_t command = frame();
        EXPECT_EQ(command.forwardmove, step.forward);
        EXPECT_EQ((command.buttons[0] & 16) != 0, step.walking);
    }
    // The held buttons and the clock function are global and would reach into later tests.
    Client::Buttons() = {};
    SV_SetFrameTimeFunction(nullptr);
}

TEST_F(UsercmdPackets, ShowSendTraces)
{
    Cvar::SetValue("cl_showSend", "1");
    // Adds the one usercmd that the "(1)" in the trace counts.
    CL_BuildUsercmd();
    std::string log = CapturedLog([] { CL_WriteUsercmdPacket(); });
    // The count, then the size before the end opcode.
    EXPECT_THAT(log, ::testing::MatchesRegex("\\(1\\)\n[0-9]+ \n"));
    Client::Static().state = ConnState::Connected;
    Client::Connection().lastReceiveTime = Client::Static().clientTime;
    // With no packet due, the frame itself must trace ". " in place of a size.
    Client::GetFrameSteps().packetDue = [] { return false; };
    log = CapturedLog([] { CL_Frame(16); });
    EXPECT_THAT(log, HasSubstr(". "));
}

} // namespace
