/*
 * Builds server messages with the network library's writers, runs them through
 * CL_ParseServerMessage and checks the client's records afterwards. The fixtures build on each
 * other: the first replaces the start of the map by a counter, and the snapshot one adds a small
 * player-state table and a helper that sends a snapshot followed by a server command. That
 * trailing command proves that the parser stopped at the right bit. Records are global, so tests
 * plant values before a parse and compare after it. The last test uses no fixture and resets the
 * globals itself.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/session/Demos.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/client/testing/ServerMessageSeeds.h"
#include "engine/client/testing/ServerMessageWriter.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"
#include "engine/network/DeltaState.h"
#include "engine/network/protocol/ServerOpcodes.h"

namespace {

using ClientTest::ClientFixture;
using ClientTest::ServerMessage;
using ClientTest::SnapshotToSend;
using ClientTest::WriteGamestate;
using ClientTest::WriteSnapshot;
using Sys::detail::DropMessage;
using ::testing::HasSubstr;
using ::testing::Not;

// At namespace scope because the replacement must be a plain function pointer, which a lambda with
// captures cannot become.
int downloadsCompleteCalls = 0;

// Parses with the real map start disconnected: a gamestate that gets through only raises the
// counter. Tracing is off unless a test turns it on, and the state is one at which messages are
// expected but no map is primed.
class ServerMessageParse : public ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        downloadsCompleteCalls = 0;
        CL_SetDownloadsCompleteFunction([] { ++downloadsCompleteCalls; });
        Cvar::SetValue("cl_shownet", "0");
        Client::Static().state = Client::ConnState::Connected;
    }
    void TearDown() override
    {
        // Null restores CL_DownloadsComplete, so later tests in the same program do not run the
        // counter by accident.
        CL_SetDownloadsCompleteFunction(nullptr);
        Cvar::SetValue("cl_shownet", "0");
        ClientFixture::TearDown();
    }
};

TEST_F(ServerMessageParse, OpcodesEndOrDrop)
{
    struct Row {
        std::vector<int32_t> ops; // after the acknowledgement
        const char* drop; // empty: parsed to its end
    };
    // Opcodes 3 and 4 are refused here although they have names, because only the gamestate's own
    // loop accepts them. 9 is the first number past the name table and 255 the largest a byte can
    // hold.
    const Row kRows[] = {
        { {}, "" }, // the end of the data ends it
        { { 1, 1, 8 }, "" },
        { { 8, 0 }, "" }, // nothing after svc_EOF is read
        { { 0 }, "CL_ParseServerMessage: Illegible server message 0" },
        { { 1, 3 }, "CL_ParseServerMessage: Illegible server message 3" },
        { { 4 }, "CL_ParseServerMessage: Illegible server message 4" },
        { { 9 }, "CL_ParseServerMessage: Illegible server message 9" },
        { { 255 }, "CL_ParseServerMessage: Illegible server message 255" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.drop);
        ServerMessage message;
        // Every message begins with the acknowledged command number; without it the parser would
        // take the opcodes for that number.
        MSG_WriteLong(&message.W(), 0);
        for (int32_t op : row.ops)
            MSG_WriteByte(&message.W(), op);
        EXPECT_EQ(DropMessage([&] { CL_ParseServerMessage(message.Received()); }), row.drop);
    }
}

TEST_F(ServerMessageParse, ReadPastTheEndDrops)
{
    // The argument of Received cuts the end off the message. The handler itself does not notice;
    // the check at the head of the next round finds the read position past the data and drops.
    ServerMessage message;
    MSG_WriteLong(&message.W(), 0);
    SV_WriteOp(message.W(), svc_ops_e::svc_serverCommand);
    MSG_WriteLong(&message.W(), 0x7FFFFFFF);
    // The server command's number runs off the end of the data.
    EXPECT_EQ(DropMessage([&] { CL_ParseServerMessage(message.Received(3)); }),
        "CL_ParseServerMessage: read past end of server message");
}

TEST_F(ServerMessageParse, AcknowledgementTooFarBehindTakesTheLastQueued)
{
    struct Row {
        int32_t ack;
        int32_t expected;
    };
    // The limit is 300 - 256 = 44. An acknowledgement of 43 lies below it and jumps to 300, while
    // 44 is the oldest value taken as it is.
    for (const Row& row : { Row { 10, 300 }, Row { 43, 300 }, Row { 44, 44 }, Row { 299, 299 } }) {
        SCOPED_TRACE(row.ack);
        Client::Connection().lastQueuedCommand = 300;
        ServerMessage message;
        MSG_WriteLong(&message.W(), row.ack);
        CL_ParseServerMessage(message.Received());
        EXPECT_EQ(Client::Connection().lastAckedCommand, row.expected);
    }
}

TEST_F(ServerMessageParse, ShownetTraces)
{
    ServerMessage message;
    MSG_WriteLong(&message.W(), 0);
    SV_WriteOp(message.W(), svc_ops_e::svc_nop);
    MSG_WriteByte(&message.W(), 8);
    // Measured before tracing starts, as level 1 prints just this size and no opcode names.
    const int32_t size = message.Received().usedBytes;

    Cvar::SetValue("cl_shownet", "1");
    std::string log = CapturedLog([&] { CL_ParseServerMessage(message.Received()); });
    EXPECT_THAT(log, HasSubstr(std::to_string(size) + " "));
    EXPECT_THAT(log, Not(HasSubstr("svc_nop")));

    Cvar::SetValue("cl_shownet", "2");
    log = CapturedLog([&] { CL_ParseServerMessage(message.Received()); });
    EXPECT_THAT(log, HasSubstr("------------------"));
    EXPECT_THAT(log, testing::MatchesRegex("(.|\n)*  [0-9]:svc_nop(.|\n)*  [0-9]:END OF MESSAGE(.|\n)*"));

    ServerMessage bad;
    MSG_WriteLong(&bad.W(), 0);
    // 77 lies past the nine known names, so the trace must print the number instead of indexing
    // the name table.
    MSG_WriteByte(&bad.W(), 77);
    // The drop is caught inside the log capture, so the trace line written just before it can
    // still be examined.
    log = CapturedLog([&] { (void)DropMessage([&] { CL_ParseServerMessage(bad.Received()); }); });
    EXPECT_THAT(log, testing::MatchesRegex("(.|\n)*  [0-9]:BAD CMD 77(.|\n)*"));
}

TEST_F(ServerMessageParse, ServerCommandsStoreOnlyNewerNumbers)
{
    struct Command {
        int32_t number;
        const char* text;
    };
    ServerMessage message;
    MSG_WriteLong(&message.W(), 0);
    // Number 299 arrives after 300 and is ignored as old, and the second 300 as a repeat. Both
    // have to be read in full all the same, or 301 would not be found behind them.
    for (const Command& command : { Command { 300, "print first" }, Command { 299, "late" },
             Command { 300, "print repeated" }, Command { 301, "print next" } }) {
        SV_WriteOp(message.W(), svc_ops_e::svc_serverCommand);
        MSG_WriteLong(&message.W(), command.number);
        MSG_WriteString(&message.W(), command.text);
    }
    CL_ParseServerMessage(message.Received());
    const Client::ClientConnectionState& clc = Client::Connection();
    EXPECT_EQ(clc.lastServerCommand, 301);
    // The slot is the number's low eight bits: 300 gives 44 and 301 gives 45. Slot 43 would belong
    // to 299 and stays empty.
    EXPECT_EQ(clc.serverCommandRing[44], "print first");
    EXPECT_EQ(clc.serverCommandRing[45], "print next");
    EXPECT_EQ(clc.serverCommandRing[43], "");
}

// A gamestate message: the server command number, the configstrings, the baselines, the
// end and the client number.
TEST_F(ServerMessageParse, GamestateFillsTheMapRecordAndStartsTheMap)
{
    Cvar::SetValueForce("sv_running", "1"); // the packages stay as they are
    // Leftovers of an earlier map and handshake; the parse must clear both, although the message
    // mentions neither.
    Client::Game().configstrings[5] = "from the previous map";
    Client::Connection().handshakeCount = 3;
    const std::string big(5000, 'x');
    entityState_t far {};
    far.number = 8190;
    far.eType = 3;
    far.origin[0] = 12.0f;
    entityState_t near {};
    near.number = 1;
    near.modelindex = 9;

    ServerMessage message;
    // Index 1023 is the last one accepted, since 1024 drops. The baselines come with the high
    // entity number first, because their order in a gamestate does not matter.
    WriteGamestate(message.W(),
        { { 0, "\\mapname\\plat" }, { 1, "\\sv_serverid\\4242" }, { 1023, big } }, { far, near }, 6);
    CL_ParseServerMessage(message.Received());
    Cvar::SetValueForce("sv_running", "0");

    const Client::ClientGame& cl = Client::Game();
    const Client::ClientConnectionState& clc = Client::Connection();
    EXPECT_EQ(cl.configstrings[0], "\\mapname\\plat");
    EXPECT_EQ(cl.configstrings[1023], big);
    EXPECT_EQ(cl.configstrings[5], "");
    EXPECT_EQ(cl.baselines[8190].number, 8190);
    EXPECT_EQ(cl.baselines[8190].eType, 3);
    EXPECT_EQ(cl.baselines[8190].origin[0], 12.0f);
    EXPECT_EQ(cl.baselines[1].modelindex, 9);
    // Number 2 was not sent, so its baseline keeps the zeroes of the fresh record.
    EXPECT_EQ(cl.baselines[2].number, 0);
    EXPECT_EQ(cl.mapServerId, 4242);
    // The number is the one WriteGamestate puts at the head of the gamestate, not an argument of
    // this test.
    EXPECT_EQ(clc.lastServerCommand, 17);
    EXPECT_EQ(clc.clientNum, 6);
    EXPECT_EQ(clc.handshakeCount, 0);
    // No package had to be fetched, so the parser ran the completion function itself, and only
    // once.
    EXPECT_EQ(downloadsCompleteCalls, 1);
}

TEST_F(ServerMessageParse, MalformedGamestatesDrop)
{
    struct Row {
        const char* name;
        void (*write)(msg_t&);
        const char* drop;
    };
    // Each writer continues a gamestate that has just begun. A short of -1 is read back as
    // negative, which the lower bound catches. The row that writes nothing shows that running out
    // of data inside a gamestate is an error, whereas between opcodes it ends the message quietly.
    const Row kRows[] = {
        { "index 1024",
            [](msg_t& msg) {
                SV_WriteOp(msg, svc_ops_e::svc_configstring);
                MSG_WriteShort(&msg, 1024);
            },
            "configstring > MAX_CONFIGSTRINGS" },
        { "negative index",
            [](msg_t& msg) {
                SV_WriteOp(msg, svc_ops_e::svc_configstring);
                MSG_WriteShort(&msg, -1);
            },
            "configstring > MAX_CONFIGSTRINGS" },
        { "server command inside", [](msg_t& msg) { SV_WriteOp(msg, svc_ops_e::svc_serverCommand); },
            "CL_ParseGamestate: bad command byte" },
        { "end of data", [](msg_t&) {}, "CL_ParseGamestate: bad command byte" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ServerMessage message;
        MSG_WriteLong(&message.W(), 0);
        SV_WriteOp(message.W(), svc_ops_e::svc_gamestate);
        // The gamestate's own server command number, which precedes its opcodes; the zero above is
        // the message's acknowledgement.
        MSG_WriteLong(&message.W(), 0);
        row.write(message.W());
        EXPECT_EQ(DropMessage([&] { CL_ParseServerMessage(message.Received()); }), row.drop);
        // A gamestate refused half-way must never start the map.
        EXPECT_EQ(downloadsCompleteCalls, 0);
    }
}

class SystemInfo : public ServerMessageParse {};

// Covers the rule for each kind of name: a cvar flagged SystemInfo takes the server's value, one
// registered without the flag keeps the player's, and an unknown name is created as temporary and
// not archived. The last key has no value after it and still creates a cvar, with empty text.
TEST_F(SystemInfo, ServerSetsOnlySystemInfoCvarsAndNewNames)
{
    Cvar_Get("test_sysinfo_flagged", "old", Cvar::SystemInfo);
    Cvar_Get("test_sysinfo_plain", "mine", 0);
    Cvar::SetValueForce("sv_running", "1");
    Client::Game().configstrings[1] = "\\sv_serverid\\77\\test_sysinfo_flagged\\new\\test_sysinfo_plain\\theirs"
                                      "\\test_sysinfo_created\\made\\test_sysinfo_last";
    CL_ApplySystemInfo();
    Cvar::SetValueForce("sv_running", "0");

    EXPECT_EQ(Client::Game().mapServerId, 77);
    EXPECT_EQ(Cvar::GetValue("test_sysinfo_flagged"), "new");
    EXPECT_EQ(Cvar::GetValue("test_sysinfo_plain"), "mine");
    Cvar::CvarRecord created;
    ASSERT_TRUE(Cvar::FindCvar("test_sysinfo_created", created));
    EXPECT_EQ(created.value, "made");
    EXPECT_TRUE(created.flags & Cvar::Temporary);
    EXPECT_FALSE(created.flags & Cvar::Archive);
    ASSERT_TRUE(Cvar::FindCvar("test_sysinfo_last", created));
    EXPECT_EQ(created.value, "");

    // A typed cvar registering later keeps its own default unless servers may set it.
    Cvar::Cvar<std::string> later("test_sysinfo_created", "registered later", 0, "own");
    EXPECT_EQ(later.Get(), "own");
    // The opposite case to the one above: the server creates the name first, and a later
    // registration that carries the SystemInfo flag adopts the server's value over its own
    // default.
    Client::Game().configstrings[1] = "\\test_sysinfo_shared\\server";
    Cvar::SetValueForce("sv_running", "1");
    CL_ApplySystemInfo();
    Cvar::SetValueForce("sv_running", "0");
    Cvar::Cvar<std::string> shared("test_sysinfo_shared", "set by servers", Cvar::SystemInfo, "own");
    EXPECT_EQ(shared.Get(), "server");
}

TEST_F(SystemInfo, DemoAppliesNoCvarsAndMissingPackagesDrop)
{
    // Playing back a recording must not alter the player's settings, so the name in the text is
    // not even created.
    Client::Connection().demoPlaying = true;
    Client::Game().configstrings[1] = "\\sv_paks\\\\test_sysinfo_demo\\set";
    CL_ApplySystemInfo();
    EXPECT_FALSE(Cvar::FindCvar("test_sysinfo_demo"));

    struct Row {
        bool demo;
        const char* allowDownload;
        const char* drop;
    };
    // One missing package, three outcomes. A live client may go on when downloads are allowed,
    // because fetching comes later. A demo has no server to fetch from, so it drops even with
    // downloads allowed.
    const Row kRows[] = {
        { false, "0", "Client is missing paks but downloads are disabled" },
        { true, "1", "Client is missing paks needed by the demo" },
        { false, "1", "" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.drop);
        Client::Connection().demoPlaying = row.demo;
        Cvar::SetValue("cl_allowDownload", row.allowDownload);
        Client::Game().configstrings[1] = "\\sv_paks\\nosuchpak_1_0000abcd.kzp";
        EXPECT_EQ(DropMessage([] { CL_ApplySystemInfo(); }), row.drop);
    }
    Cvar::SetValue("cl_allowDownload", "1");
    // sv_running is not set in this test, so the package handling really runs; the base packages
    // are loaded afresh for the tests that follow.
    FS::PakPath::ClearPaks();
    FS_LoadBasePaks();
}

} // namespace

namespace {

// Player-state fields are addressed as 32-bit slots, so byte offset 112 is slot 28. The offset
// must agree with the commandTime entry of the table installed by SnapshotParse.
constexpr int32_t kCommandTimeSlot = 112 / 4;

// A snapshot as the server writes it, coded against from (null: uncompressed).
entityState_t Entity(int32_t number, int32_t modelindex)
{
    entityState_t entity {};
    entity.number = number;
    entity.modelindex = modelindex;
    return entity;
}

// Adds what snapshots need to the message fixture: a player-state table small enough to follow by
// hand, and a client state past Connected.
class SnapshotParse : public ServerMessageParse {
protected:
    void SetUp() override
    {
        ServerMessageParse::SetUp();
        // The second value of each entry is the byte offset, so stats at 20 is the slot 5 that the
        // tests below write and read.
        MSG_InitNetcodeTable({ { "origin[0]", 0, 0, 0 }, { "commandTime", 112, 32, 0 }, { "stats", 20, 99, 0 } }, 120);
        Client::Static().state = Client::ConnState::Primed;
    }

    // Parses the snapshots as one message of that sequence each.
    std::string Receive(int32_t sequence, const SnapshotToSend& snap, const SnapshotToSend* from)
    {
        // Set by hand because the message bypasses the channel. The parser takes the snapshot's
        // number from here, and the base is found by subtracting the delta from it.
        Client::Connection().lastMessageSequence = sequence;
        ServerMessage message;
        MSG_WriteLong(&message.W(), 0);
        WriteSnapshot(message.W(), snap, from);
        // The rest of the message is still read after a discarded snapshot.
        SV_WriteOp(message.W(), svc_ops_e::svc_serverCommand);
        // The sequence doubles as the command's number, so the text lands in slot sequence & 255.
        // Sending the same sequence again stores nothing new, but the slot still holds the text
        // from the first time.
        MSG_WriteLong(&message.W(), sequence);
        MSG_WriteString(&message.W(), "after");
        std::string drop;
        std::string log = CapturedLog([&] { drop = DropMessage([&] { CL_ParseServerMessage(message.Received()); }); });
        EXPECT_EQ(Client::Connection().serverCommandRing[sequence & 255], drop.empty() ? "after" : "");
        // The prefix lets one string carry both results: callers compare it with a drop message or
        // search it as a log.
        return drop.empty() ? log : "drop: " + drop;
    }
};

TEST_F(SnapshotParse, FullThenDeltaRebuildTheEntityList)
{
    SnapshotToSend full;
    full.serverTime = 1000;
    full.areamaskBytes = 2;
    full.playerState.slots[kCommandTimeSlot] = 950;
    full.playerState.slots[5] = 7;
    full.entities = { Entity(3, 1), Entity(8, 2), Entity(8190, 3) };
    const std::string fullLog = Receive(5, full, nullptr);
    const Client::ClientGame& cl = Client::Game();
    ASSERT_TRUE(cl.snap.valid);
    EXPECT_TRUE(cl.snapshotArrived);
    EXPECT_EQ(cl.snap.messageNum, 5);
    EXPECT_EQ(cl.snap.deltaNum, -1);
    // WriteSnapshot fills the mask it sends with A0, A1 and so on. Two bytes were sent, so the
    // third must be zero.
    EXPECT_EQ(cl.snap.areamask[0], 0xA0);
    EXPECT_EQ(cl.snap.areamask[1], 0xA1);
    EXPECT_EQ(cl.snap.areamask[2], 0);
    EXPECT_EQ(cl.snap.playerState.slots[5], 7);
    EXPECT_EQ(cl.snap.entities.size(), 3u);

    // 3 unchanged, 8 removed, 9 new from its baseline, 8190 changed.
    Client::Game().baselines[9] = Entity(9, 40);
    SnapshotToSend next = full;
    next.serverTime = 1050;
    next.delta = 2;
    next.playerState.slots[5] = 8;
    entityState_t nine = Entity(9, 40);
    nine.frame = 2;
    next.entities = { Entity(3, 1), nine, Entity(8190, 4) };
    // Message 7 with a delta of 2 is coded against message 5, the full snapshot received above.
    Client::Connection().lastMessageSequence = 7;
    ServerMessage message;
    MSG_WriteLong(&message.W(), 0);
    // Entity 9 goes against its baseline as the server codes a new entity.
    SV_WriteOp(message.W(), svc_ops_e::svc_snapshot);
    MSG_WriteLong(&message.W(), next.serverTime);
    // The three bytes are the delta, the flags and the length of the area mask, here none.
    MSG_WriteByte(&message.W(), 2);
    MSG_WriteByte(&message.W(), 0);
    MSG_WriteByte(&message.W(), 0);
    MSG_WriteDeltaPlayerstate(&message.W(), &full.playerState, &next.playerState);
    MSG_WriteShort(&message.W(), 3);
    // A null target writes a removal, which takes entity 8 out. Entity 3 is not written at all,
    // which means it is carried over from the base as it was. Numbers go out in ascending order,
    // as the merge with the base walks both lists side by side.
    MSG_WriteDeltaEntity(&message.W(), &full.entities[1], nullptr, true);
    MSG_WriteDeltaEntity(&message.W(), &Client::Game().baselines[9], &nine, true);
    MSG_WriteDeltaEntity(&message.W(), &full.entities[2], &next.entities[2], false);
    // The reserved number ends the entity list; without it the parser would read on into whatever
    // follows.
    MSG_WriteBits(&message.W(), kRemovedEntityNum, kGentityNumBits);
    CL_ParseServerMessage(message.Received());

    ASSERT_TRUE(cl.snap.valid);
    EXPECT_EQ(cl.snap.deltaNum, 5);
    EXPECT_EQ(cl.snap.serverTime, 1050);
    EXPECT_EQ(cl.snap.playerState.slots[5], 8);
    // The mask is not inherited from the base: message 5 had A0 here, but message 7 sent no bytes.
    EXPECT_EQ(cl.snap.areamask[0], 0);
    ASSERT_EQ(cl.snap.entities.size(), 3u);
    EXPECT_EQ(cl.snap.entities[0].number, 3);
    EXPECT_EQ(cl.snap.entities[0].modelindex, 1);
    EXPECT_EQ(cl.snap.entities[1].number, 9);
    EXPECT_EQ(cl.snap.entities[1].modelindex, 40);
    EXPECT_EQ(cl.snap.entities[1].frame, 2);
    EXPECT_EQ(cl.snap.entities[2].modelindex, 4);
    // The ring keeps both.
    EXPECT_EQ(cl.snapshotRing[5].entities.size(), 3u);
    // Merging must not change the base, since a later snapshot may be coded against it as well:
    // entity 8 is still there.
    EXPECT_EQ(cl.snapshotRing[5].entities[1].number, 8);
    EXPECT_EQ(cl.snapshotRing[7].messageNum, 7);
}

TEST_F(SnapshotParse, DeltasAgainstLostBasesAreReadAndDiscarded)
{
    SnapshotToSend full;
    full.serverTime = 1000;
    full.entities = { Entity(4, 1) };
    ASSERT_EQ(Receive(10, full, nullptr).find("drop"), std::string::npos);

    struct Row {
        int32_t sequence;
        int32_t delta;
        const char* log;
    };
    // With 32 slots, 13 - 1 = 12 points to a slot never filled, while 43 - 1 = 42 falls on 42 & 31
    // = 10, which holds message 10. The second case is why the stored number is compared and not
    // just the valid flag.
    const Row kRows[] = {
        // Slot 12 was never filled.
        { 13, 1, "Delta from invalid frame (not supposed to happen!)." },
        // Slot 10 holds message 10, not 42.
        { 43, 1, "Delta frame too old." },
    };
    // The two reports appear only at debug level, so it is raised for the loop and put back
    // afterwards.
    Cvar::SetValue("logs.level.default", "debug");
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.log);
        SnapshotToSend delta = full;
        delta.serverTime = 2000;
        delta.delta = row.delta;
        delta.entities = { Entity(4, 2), Entity(5, 1) };
        EXPECT_THAT(Receive(row.sequence, delta, &full), HasSubstr(row.log));
        // The current snapshot is still the full one. Receive has also checked that the command
        // behind the discarded snapshot was read, so its entities were consumed to the end.
        EXPECT_EQ(Client::Game().snap.messageNum, 10);
        EXPECT_EQ(Client::Game().snap.serverTime, 1000);
    }
    Cvar::SetValue("logs.level.default", "notice");
}

TEST_F(SnapshotParse, MalformedSnapshotsDrop)
{
    SnapshotToSend wide;
    wide.areamaskBytes = 33;
    // The size is checked before the mask is copied, so a length larger than the array cannot
    // overrun it.
    EXPECT_EQ(Receive(3, wide, nullptr), "drop: CL_ParseSnapshot: Invalid size 33 for areamask.");

    struct Row {
        const char* name;
        int32_t cut;
        int32_t count;
        const char* drop;
    };
    const Row kRows[] = {
        { "list without its end", 2, 1, "CL_ParsePacketEntities: Unexpected end of message" },
        { "negative count", 0, -5, "CL_ParsePacketEntities: Bad entity count -5" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Client::Connection().lastMessageSequence = 4;
        ServerMessage message;
        MSG_WriteLong(&message.W(), 0);
        SV_WriteOp(message.W(), svc_ops_e::svc_snapshot);
        MSG_WriteLong(&message.W(), 100);
        MSG_WriteByte(&message.W(), 0);
        MSG_WriteByte(&message.W(), 0);
        MSG_WriteByte(&message.W(), 0);
        const playerState_t ps {};
        MSG_WriteDeltaPlayerstate(&message.W(), nullptr, &ps);
        MSG_WriteShort(&message.W(), row.count);
        // The row with the negative count gets a properly ended list, so the count alone can be
        // the reason for its drop. The other row writes one entity with no end marker and then
        // loses the tail of the message as well.
        if (row.cut == 0) {
            MSG_WriteBits(&message.W(), kRemovedEntityNum, kGentityNumBits);
        } else {
            const entityState_t one = Entity(4, 1000);
            static const entityState_t zero {};
            MSG_WriteDeltaEntity(&message.W(), &zero, &one, true);
        }
        EXPECT_EQ(DropMessage([&] { CL_ParseServerMessage(message.Received(row.cut)); }), row.drop);
    }
}

TEST_F(SnapshotParse, JumpInvalidatesOnlyTheLast31Entries)
{
    SnapshotToSend full;
    Client::ClientGame& cl = Client::Game();
    Receive(1, full, nullptr);
    // All slots are marked valid by hand, so that any slot found invalid afterwards was cleared by
    // the jump.
    for (int32_t i = 0; i < Client::kSnapshotRingSize; ++i)
        cl.snapshotRing[i].valid = true;
    // The gap is 100 messages but the ring has 32 slots, so clearing 101 - 31 = 70 up to 100 is
    // enough. Walking the whole gap would only revisit the same slots.
    Receive(101, full, nullptr);
    // 70..100 are invalidated; slot 101 holds the new one; 69 (slot 5) is left.
    for (int32_t number = 70; number <= 101; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(cl.snapshotRing[number & 31].valid, number == 101);
    }
}

TEST_F(SnapshotParse, PingFromTheNewestExecutedPacket)
{
    Client::ClientGame& cl = Client::Game();
    Client::Static().clientTime = 5000;
    // The next packet to be sent is 40, so 39 is the newest one the server can have executed.
    Client::Connection().channel.outgoingSequence = 40;
    // Packets 36..39 carried usercmds up to these times.
    const int32_t kTimes[][2] = { { 36, 900 }, { 37, 950 }, { 38, 1000 }, { 39, 1050 } };
    for (const auto& [sequence, serverTime] : kTimes)
        cl.sentPackets[sequence & 31] = { sequence, serverTime, 4000 + sequence * 10 };
    struct Row {
        int32_t commandTime;
        int32_t ping;
    };
    // The ping counts from the newest packet whose usercmd time is not later than the snapshot's
    // command time. For 1000 and 1049 that is packet 38, sent at 4000 + 380 = 4380, which gives
    // 620. At 1050 packet 39 qualifies, sent at 4390, which gives 610.
    for (const Row& row : { Row { 1000, 5000 - 4380 }, Row { 1049, 5000 - 4380 }, Row { 1050, 5000 - 4390 } }) {
        SCOPED_TRACE(row.commandTime);
        SnapshotToSend full;
        full.playerState.slots[kCommandTimeSlot] = row.commandTime;
        Receive(2, full, nullptr);
        EXPECT_EQ(cl.snap.ping, row.ping);
    }
    // Now every packet is later than the command time 1000, so none matches and the ping falls
    // back to 999.
    for (Client::SentPacket& sent : cl.sentPackets)
        sent.serverTime = 2000;
    SnapshotToSend full;
    full.playerState.slots[kCommandTimeSlot] = 1000;
    // The comma operator sets the trace level before the snapshot is received, so the summary line
    // is in the returned log.
    const std::string log = (Cvar::SetValue("cl_shownet", "3"), Receive(3, full, nullptr));
    EXPECT_EQ(cl.snap.ping, 999);
    EXPECT_THAT(log, HasSubstr("   snapshot:3  delta:-1  ping:999"));
}

TEST_F(SnapshotParse, UncompressedSnapshotStartsTheAutomaticRecording)
{
    Cvar::SetValue("cl_autorecord", "1");
    SnapshotToSend full;
    Receive(2, full, nullptr);
    // The first full snapshot only opens the recording, which then waits; the next uncompressed
    // one, message 3, ends the wait.
    EXPECT_TRUE(Client::Connection().demoRecording);
    EXPECT_TRUE(Client::Connection().demoWaitsForFull);
    Receive(3, full, nullptr);
    EXPECT_FALSE(Client::Connection().demoWaitsForFull);
    Cvar::SetValue("cl_autorecord", "0");
    // Ends the recording started by the parser, as switching the cvar off does not stop one
    // already running.
    CL_StopDemoRecording();
}

} // namespace

namespace {

// A corrupt code in the entity list decodes to a number past 13 bits (found by the fuzz
// target): dropped as malformed, never used as an index.
TEST(CorruptEntityNumber, DropsInsteadOfIndexingPastTheLists)
{
    ClientTest::InitClientOnce();
    Cvar::SetValueForce("sv_running", "1"); // the packages stay as they are
    ClientTest::ParseSeedGame();
    std::vector<uint8_t> packed = ClientTest::DeltaSeed();
    const uint8_t pairs[] = {0x0b, 0x0b, 0x00, 0x05, 0x00, 0x55, 0x0a, 0x00, 0xef, 0x09, 0x9f, 0x9f, 0xc4, 0x9f, 0x9f};
    for (size_t i = 0; i + 2 < sizeof(pairs); i += 3)
        packed[(static_cast<size_t>(pairs[i]) << 8 | pairs[i + 1]) % packed.size()] = pairs[i + 2];
    // 8205 is larger than 8191, the highest number 13 bits can hold, so a check of the decoded
    // value is needed even though the field is 13 bits wide.
    EXPECT_EQ(DropMessage([&] { ClientTest::ParsePacked(packed, 11); }), "CL_ParsePacketEntities: Bad entity number 8205");
    CL_SetDownloadsCompleteFunction(nullptr);
    Cvar::SetValueForce("sv_running", "0");
    // No fixture cleans up after this test, so the shared records are reset here; otherwise the
    // seed game would leak into later tests.
    Client::Static() = {};
    Client::Connection() = {};
    Client::Game() = {};
}

} // namespace
