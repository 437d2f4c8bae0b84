/*
 * Sends gamestates, snapshots and plain messages to a client named Ann and checks what arrives,
 * what the server records and what it logs. In the level tests a receiving peer decodes each
 * message into a line of items and keeps the resulting state, so that deltas are judged by what
 * the client ends up with and not by their bytes. The rate tests need no level: they hand
 * ready-made messages to the send function and look at the client's schedule. The tests write
 * straight into svs, levelState, the client record and cvars, so the setting up has to come before
 * the send that it is meant to affect.
 */
#include "engine/server/snapshots/Snapshots.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetFields.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/LevelState.h"
#include "engine/network/protocol/PlayerStateLayout.h"
#include "engine/server/clients/ReliableCommands.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/testing/MapLevel.h"
#include "engine/server/testing/LevelFixture.h"
#include "engine/server/testing/SnapshotClient.h"
#include "engine/vmhost/SharedMemory.h"

namespace {

using ServerTest::Address127;
using ServerTest::EntitiesLine;
using ServerTest::Hex;
using ServerTest::kTestPlayerStateSize;
using ServerTest::ReceivedMessage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using ServerTest::kAnn;
using ServerTest::kEntities;

class SnapshotsTest : public ServerTest::LevelFixture { };

TEST_F(SnapshotsTest, TheGamestateCarriesConfigstringsBaselinesAndTheClientNumberInOrder)
{
    // The gamestate is for a client that is connected but not primed. The 3 set below comes back
    // as "ack=3" at the head of the message, and the welcome command has to travel as command 1
    // ahead of the gamestate.
    serverClient_t& ann = Ann(clientState_t::CS_CONNECTED);
    ann.lastClientCommand = 3;
    SV_AddServerCommand(ann, "print \"welcome\"");
    levelState.configstrings[0] = "\\sv_hostname\\vexmor";
    levelState.configstrings[5] = "maps/hydronex2.bsp";
    // Longer than a normal string and than one fragment: the big form and the joined pieces.
    levelState.configstrings[900] = std::string(3000, 'q');
    // Entity 0's baseline is never sent: a zero number marks an unused one.
    levelState.svEntities[0].baseline.eType = 7;
    // Two numbers with a gap between them show that unused baselines are skipped and that the rest
    // go in rising order. The numbers also feed the values, giving -3 and -10 in origin[1], so
    // that a baseline sent under the wrong number would not compare equal.
    for (int number : {12, 40}) {
        entityState_t& baseline = levelState.svEntities[number].baseline;
        baseline.number = number;
        baseline.eType = number;
        baseline.origin[1] = -0.25f * static_cast<float>(number);
        baseline.modelindex = 3;
    }

    SV_SendClientGameState(ann);
    Flush(ann);

    EXPECT_EQ(ann.state, clientState_t::CS_PRIMED);
    // The number of the message that carried the gamestate is kept in the client record. It is 1
    // here because nothing was sent to Ann before.
    EXPECT_EQ(ann.gamestateMessageNum, 1);
    EXPECT_EQ(ann.reliableSent, 1);
    EXPECT_EQ(CountLogged("SV_SendClientGameState() for Ann"), 1);
    EXPECT_EQ(CountLogged("Going from CS_CONNECTED to CS_PRIMED for Ann"), 1);
    EXPECT_EQ(CountLogged("bytes in gamestate to client: 1"), 1);

    const ReceivedMessage message = ServerTest::ReceiveMessage(*peer);
    EXPECT_EQ(message.sequence, 1);
    // The 3000-character string forces the message into pieces. At least three must arrive, and
    // the peer must still read them as the single message 1.
    EXPECT_GE(message.fragments, 3);
    EXPECT_EQ(message.Text(),
        "ack=3 cmd:1:" + Hex("print \"welcome\"") + " gamestate:1 cs:0 cs:5 cs:900 baseline:12 baseline:40 client:1 eof");
    for (int index : {0, 5, 900}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(peer->Command("configstring " + std::to_string(index)), "configstring " + Hex(levelState.configstrings[index]));
    }
    // The item line above gives only the numbers. Here the whole entityState_t is compared as raw
    // bytes, so a field that is lost or rounded on the way fails the test.
    for (int number : {12, 40}) {
        SCOPED_TRACE(number);
        const entityState_t& baseline = levelState.svEntities[number].baseline;
        EXPECT_EQ(peer->Command("baseline " + std::to_string(number)), "baseline " + Hex(&baseline, sizeof(baseline)));
    }
}

TEST_F(SnapshotsTest, AGamestateTooLargeForOneMessageIsNeverSentCut)
{
    serverClient_t& ann = Ann(clientState_t::CS_CONNECTED);
    // Forty strings of 1000 characters make 40000 characters of content, which is meant to exceed
    // one message. The letter changes with the index and starts again at 'a' after 26.
    for (int index = 0; index < 40; ++index)
        levelState.configstrings[index] = std::string(1000, static_cast<char>('a' + index % 26));

    SV_SendClientGameState(ann);

    EXPECT_EQ(CountLogged("gamestate overflowed for Ann"), 1);
    // An overflow must not prime the client. It ends as a zombie with the reason as its last
    // pending command, and the peer has received no message at all.
    EXPECT_EQ(ann.state, clientState_t::CS_ZOMBIE);
    EXPECT_THAT(Pending(ann).back(), HasSubstr("Gamestate overflowed"));
    EXPECT_EQ(peer->Command("message"), "none");
}

TEST_F(SnapshotsTest, APrimedClientGetsItsCommandsWithoutASnapshotOncePerSecond)
{
    // With sv_lanForceRate on, a LAN client is not paced and the wait of one second checked below
    // would not come about.
    Cvar_Set("sv_lanForceRate", "0");
    serverClient_t& ann = Ann(clientState_t::CS_PRIMED);
    ann.rate = 25000;
    ann.snapshotMsec = 50;
    SV_AddServerCommand(ann, "cs 5 \"a\"");
    SV_AddServerCommand(ann, "print \"b\"");

    const ReceivedMessage message = Snapshot(ann);
    EXPECT_EQ(message.Text(), "ack=0 cmd:1:" + Hex("cs 5 \"a\"") + " cmd:2:" + Hex("print \"b\"") + " eof");
    // The wait is 1000 ms although snapshotMsec is 50: the client's snapshot interval counts only
    // once it is in the world.
    EXPECT_EQ(ann.nextSnapshotTime, svs.time + 1000);

    // Confirmed commands are not sent again.
    ann.reliableAcknowledge = 2;
    // With both commands confirmed nothing is left to repeat, so only the acknowledgement and the
    // end remain.
    EXPECT_EQ(Snapshot(ann).Text(), "ack=0 eof");
}

TEST_F(SnapshotsTest, SnapshotsDeltaAgainstTheConfirmedFrameWithRemovalsAndBaselines)
{
    serverClient_t& ann = ActiveAnn();
    for (int number : {10, 11, 12})
        Place(number, 1);
    // The baseline for 13 is copied before the entity is placed and then given values of its own.
    // When 13 first appears in a delta, its base is therefore neither empty nor equal to the state
    // being sent.
    levelState.svEntities[13].baseline = SV_GentityNum(13)->s;
    levelState.svEntities[13].baseline.eType = 9;
    levelState.svEntities[13].baseline.origin[1] = 77.0f;

    // Ann has confirmed nothing yet, so the first snapshot is full: the second number of its
    // "snap:" item is 0 and all three entities count as added. It is message 1, which is why its
    // area bits are looked up in frames[1].
    const ReceivedMessage full = Snapshot(ann);
    EXPECT_EQ(full.Item("snap:"), Str::Format("snap:%d:0:0:%s", levelState.time, Hex(ann.frames[1].areabits, static_cast<size_t>(ann.frames[1].areabytes))));
    EXPECT_EQ(full.Item("added="), "added=10,11,12");
    EXPECT_EQ(peer->Command("entities"), EntitiesLine(States({10, 11, 12})));
    EXPECT_EQ(peer->Command("playerstate"), "playerstate " + Hex(SV_GameClientNum(kAnn), kTestPlayerStateSize));

    // Ann confirmed message 1: 10 moves, 11 leaves, 13 comes against its baseline.
    ann.deltaMessage = full.sequence;
    Place(10, 2);
    Remove(11);
    Place(13, 3);
    // A changed score makes the player state differ from the confirmed frame too, so its delta has
    // something to carry.
    SV_GameClientNum(kAnn)->slots[kPsScore / 4] = 17;
    const ReceivedMessage delta = Snapshot(ann);
    EXPECT_THAT(delta.Item("snap:"), ::testing::StartsWith(Str::Format("snap:%d:1:0:", levelState.time)));
    EXPECT_EQ(delta.Item("added="), "added=13");
    EXPECT_EQ(delta.Item("removed="), "removed=11");
    // The count is that of the entities after the delta is applied, not of the changes: 10, 12 and
    // 13. Entity 12 did not change and is in neither list, yet the peer must carry it over from
    // message 1.
    EXPECT_EQ(delta.Item("count="), "count=3");
    EXPECT_EQ(peer->Command("entities"), EntitiesLine(States({10, 12, 13})));
    EXPECT_EQ(peer->Command("playerstate"), "playerstate " + Hex(SV_GameClientNum(kAnn), kTestPlayerStateSize));
}

TEST_F(SnapshotsTest, BasesTheRingNoLongerHoldsOrNeverSentGiveFullSnapshots)
{
    struct Row {
        const char* name;
        std::function<void(serverClient_t&)> setUp;
        const char* line; // debug line, empty for none
    };
    // Each row spoils the delta base in one way. Rows that expect the same debug line differ in
    // how far ahead the base lies: the message being built, and three beyond it.
    const Row rows[] = {
        {"30 messages back", [](serverClient_t& c) { c.deltaMessage = c.netchan.outgoingSequence - 30; },
            "Ann^*: Delta request from out of date packet."},
        {"the message being built", [](serverClient_t& c) { c.deltaMessage = c.netchan.outgoingSequence; },
            "Ann^*: Delta request from a packet not sent yet."},
        {"a later message", [](serverClient_t& c) { c.deltaMessage = c.netchan.outgoingSequence + 3; },
            "Ann^*: Delta request from a packet not sent yet."},
        {"entities overwritten in the pool", [](serverClient_t& c) {
             c.deltaMessage = c.netchan.outgoingSequence - 1;
             // Moving the pool's write position on by the pool's whole size makes the entities of
             // every earlier frame count as overwritten, although the frame itself is only one
             // message old.
             svs.nextSnapshotEntities += svs.numSnapshotEntities;
         },
            "Ann^*: Delta request from out of date entities."},
        {"a client not yet in the world", [](serverClient_t& c) {
             c.deltaMessage = c.netchan.outgoingSequence - 1;
             c.state = clientState_t::CS_ZOMBIE;
         },
            ""},
    };
    serverClient_t& ann = ActiveAnn();
    Place(20, 1);
    // Thirty messages so that every base of the table lies inside the sequence.
    for (int i = 0; i < 30; ++i) {
        // Confirming the previous message each time keeps the sequence moving as on a good line.
        // It starts at 1 and stands at 31 after the loop, so the row that goes 30 back asks for
        // message 1 and not for zero or less.
        ann.deltaMessage = ann.netchan.outgoingSequence - 1;
        (void)Snapshot(ann);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Lines must be cleared for each row, since two rows expect the same text and each must
        // find it exactly once.
        capture.lines.clear();
        ann.state = clientState_t::CS_ACTIVE;
        row.setUp(ann);
        const ReceivedMessage message = Snapshot(ann);
        EXPECT_THAT(message.Item("snap:"), ::testing::MatchesRegex("snap:[0-9]+:0:.*"));
        if (*row.line) {
            EXPECT_EQ(CountLogged(row.line), 1);
        }
        // The entity list is checked only while Ann is active. For the zombie row the test asks no
        // more than that the snapshot is not a delta.
        if (ann.state == clientState_t::CS_ACTIVE) {
            EXPECT_EQ(peer->Command("entities"), EntitiesLine(States({20})));
        }
    }
}

TEST_F(SnapshotsTest, PadPacketsPutsItsFillerBeforeTheEnd)
{
    serverClient_t& ann = ActiveAnn();
    Cvar_Set("sv_padPackets", "3");
    const ReceivedMessage message = Snapshot(ann);
    // Must be an ASSERT: with fewer than four items, end() - 4 below would point before the start
    // of the vector.
    ASSERT_GE(message.items.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(message.items.end() - 4, message.items.end()), ElementsAre("nop", "nop", "nop", "eof"));
}

TEST_F(SnapshotsTest, AnOverflowingSnapshotDropsTheClient)
{
    serverClient_t& ann = ActiveAnn();
    // Full states of fractional values cost some 100 bytes each: far more than one message
    // holds.
    for (int number = 2; number < kEntities; ++number) {
        Place(number, number);
        entityState_t& state = SV_GentityNum(number)->s;
        // Seven vectors of three floats give 21 values per entity. The fractions keep them from
        // being whole numbers, which could be sent in a shorter form.
        for (vec3_t* vector : {&state.pos.trBase, &state.pos.trDelta, &state.apos.trBase, &state.apos.trDelta,
                 &state.origin2, &state.angles, &state.angles2}) {
            for (float& value : *vector)
                value = 0.1f * static_cast<float>(number) + 0.01f;
        }
        state.constantLight = 0x7FFFFFFF;
    }

    SV_SendClientSnapshot(ann);

    EXPECT_EQ(CountLogged("msg overflowed for Ann"), 1);
    EXPECT_EQ(ann.state, clientState_t::CS_ZOMBIE);
    EXPECT_THAT(Pending(ann).back(), HasSubstr("Msg overflowed"));
    // Nothing reached the peer, not even the part of the snapshot that fitted.
    EXPECT_EQ(peer->Command("message"), "none");
}

// Rate and pacing: what a message costs the client and when it may have the next.
class ClientRateTest : public ServerTest::ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        Cvar_Get("sv_maxRate", "0", 0);
        Cvar_Get("sv_dl_maxRate", "42000", 0);
    }
    void TearDown() override
    {
        // Cvars outlive a single test, so the limits go back to their defaults before the base
        // fixture is torn down.
        Cvar_Set("sv_maxRate", "0");
        Cvar_Set("sv_dl_maxRate", "42000");
        ServerFixture::TearDown();
    }
};

TEST_F(ClientRateTest, RateMsecChargesTheHeaderAndHoldsToTheLimits)
{
    struct Row {
        const char* maxRate;
        int rate;
        int bytes;
        bool downloading;
        int msec;
        const char* maxRateAfter;
    };
    // The expected times follow from (min(bytes, 1500) + 48) * 1000 / rate, rounded down. For 2000
    // bytes at 25000 that is 1548 * 1000 / 25000 = 61.92, so 61. With a rate of 0 the divisor is
    // 1, and 100 bytes give 148000.
    const Row rows[] = {
        {"500", 25000, 2000, false, 1548, "1000"}, // raised to the least limit, then charged at it
        {"0", 25000, 2000, false, 61, "0"}, // no limit; a datagram holds at most 1500 bytes
        {"0", 25000, 100, false, 5, "0"},
        {"3000", 25000, 1000, false, 349, "3000"},
        {"3000", 2000, 1000, false, 524, "3000"}, // below the limit: the client's own rate
        {"1000", 90000, 2000, true, 36, "1000"}, // downloads go at sv_dl_maxRate instead
        {"0", 0, 100, false, 148000, "0"}, // no rate at all: the slowest there is, not a crash
    };
    serverClient_t& ann = Human(0, "Ann");
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.maxRate << " " << row.rate << " " << row.bytes);
        Cvar_Set("sv_maxRate", row.maxRate);
        ann.rate = row.rate;
        std::strcpy(ann.download.downloadName, row.downloading ? "maps/big.pk3" : "");
        EXPECT_EQ(SV_RateMsec(ann, row.bytes), row.msec);
        // The call itself may write the cvar: a limit of 500 reads "1000" afterwards, while 0
        // stays 0 and goes on meaning no limit.
        EXPECT_STREQ(Cvar_VariableString("sv_maxRate"), row.maxRateAfter);
    }
}

TEST_F(ClientRateTest, TheNextMessageWaitsForTheRateExceptOnTheLoopbackAndTheLan)
{
    struct Row {
        const char* name;
        bool loopback;
        const char* lanForceRate;
        clientState_t state;
        int bytes;
        bool downloading;
        int wait; // nextSnapshotTime - svs.time
        bool delayed;
    };
    // The wait is the larger of snapshotMsec and the time at the client's rate: 100 bytes take 5
    // ms and wait 50, 2000 bytes take 61 and wait 61. Unpaced clients get -1, a time already past,
    // so the next frame may send again. A download is held neither to the 50 ms nor to the second
    // of a client outside the world.
    const Row rows[] = {
        {"loopback", true, "0", clientState_t::CS_ACTIVE, 2000, false, -1, false},
        {"LAN forced", false, "1", clientState_t::CS_ACTIVE, 2000, false, -1, false},
        {"within snapshotMsec", false, "0", clientState_t::CS_ACTIVE, 100, false, 50, false},
        {"held by the rate", false, "0", clientState_t::CS_ACTIVE, 2000, false, 61, true},
        {"not in the world", false, "0", clientState_t::CS_PRIMED, 100, false, 1000, false},
        {"downloading", false, "0", clientState_t::CS_PRIMED, 100, true, 5, true},
    };
    std::vector<uint8_t> buffer(kMaxMsgLen);
    const std::vector<uint8_t> payload(kMaxMsgLen, 0x55);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        serverClient_t& client = Human(0, "Ann", row.state);
        // Replaces the loopback channel by one to a 127.x address, which counts as LAN. Whether it
        // is paced then depends on sv_lanForceRate alone.
        if (!row.loopback)
            Netchan_Setup(netSource_t::server, client.netchan, Address127(1, 9), 1);
        Cvar_Set("sv_lanForceRate", row.lanForceRate);
        client.rate = 25000;
        client.snapshotMsec = 50;
        // Starts as the opposite of the expected value, so the check passes only if the send
        // really writes the flag.
        client.rateDelayed = !row.delayed;
        std::strcpy(client.download.downloadName, row.downloading ? "maps/big.pk3" : "");
        svs.time = 5000;
        // Byte-aligned, so that the message is exactly as long as the row says.
        msg_t msg;
        MSG_InitOOB(&msg, buffer.data(), kMaxMsgLen);
        MSG_WriteData(&msg, payload.data(), row.bytes);

        SV_SendMessageToClient(msg, client);

        EXPECT_EQ(client.nextSnapshotTime - svs.time, row.wait);
        // The flag is checked only for paced rows; for loopback and forced LAN the test leaves its
        // value open.
        if (!row.loopback && *row.lanForceRate == '0') {
            EXPECT_EQ(client.rateDelayed, row.delayed);
        }
        // The client is set up anew for each row, so its message is number 1 every time and is
        // recorded in frames[1]. A messageAcked of -1 means not confirmed yet.
        const clientSnapshot_t& frame = client.frames[1];
        EXPECT_EQ(frame.messageSize, row.bytes);
        EXPECT_EQ(frame.messageSent, 5000);
        EXPECT_EQ(frame.messageAcked, -1);
    }
}

TEST_F(ClientRateTest, AMessageWithNoRoomLeftForItsEndIsNeverSent)
{
    serverClient_t& ann = Human(0, "Ann");
    std::vector<uint8_t> buffer(kMaxMsgLen);
    const std::vector<uint8_t> payload(kMaxMsgLen, 0x55);
    msg_t msg;
    MSG_InitOOB(&msg, buffer.data(), kMaxMsgLen);
    // The content fits; the end marker after it would not.
    MSG_WriteData(&msg, payload.data(), kMaxMsgLen - 31);
    ASSERT_FALSE(msg.overflowed);

    SV_SendMessageToClient(msg, ann);

    EXPECT_EQ(CountLogged("msg overflowed for Ann"), 1);
    EXPECT_EQ(ann.state, clientState_t::CS_ZOMBIE);
    // The sequence still stands at 1, so the refused message used up no number.
    EXPECT_EQ(ann.netchan.outgoingSequence, 1);
}

} // namespace
