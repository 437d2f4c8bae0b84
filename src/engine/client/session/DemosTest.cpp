/*
 * Exercises demo recording, playback, demo videos and the time demo by running the console
 * commands against real files in the test home. The helpers build and take apart the record format
 * byte by byte, so the expectations rest on what is in the file. A playback ends in a drop, which
 * the tests catch as a message; the disconnect that follows a drop in the frame loop is then made
 * by hand before the next playback. Connection, game and cvars are reached through global
 * accessors, so the fixture clears the folders first and closes whatever is open at the end.
 */
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/cgame/CGameTime.h"
#include "engine/client/session/Demos.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/client/testing/DemoParsing.h"
#include "engine/client/testing/ServerMessageSeeds.h"
#include "engine/client/testing/ServerMessageWriter.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/os/Clock.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/network/DeltaState.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"
#include "engine/network/protocol/ServerOpcodes.h"
#include "engine/server/testing/TestPlayerTable.h"

namespace {

using Sys::detail::DropMessage;
using ::testing::HasSubstr;
using ::testing::Not;

// The name is joined as it stands, so one with "../" points outside the home; the escape checks
// rely on that.
std::string HomeFile(const std::string& name)
{
    return ClientTest::Home().Path() + "/" + name;
}

// A file that cannot be opened gives an empty vector, which Records turns into no records, so the
// size assertions fail first.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Makes the parent folder because the set-up removes demos/ and videos/. An old file is replaced
// whole, and the temporary stream closes within the statement, so the next command reads complete
// contents.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lowest byte first: 32769 is 0x8001 and becomes 01 80 00 00. The cast to unsigned makes -1 four
// bytes of FF.
void AppendInt(std::vector<uint8_t>& bytes, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// The reverse of AppendInt. The top byte is widened to unsigned before its shift, because 0x80 and
// above would reach the sign bit of an int. The caller must have four bytes left at the position.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// The records of a demo file: sequence, then the message bytes (empty for the end record).
struct Record {
    int32_t sequence;
    // As stored in the file: -1 in an end record, and more than the message holds when the file is
    // cut short.
    int32_t length;
    std::vector<uint8_t> message;
};

// Reads on while a whole 8-byte header is left and does not stop at an end record, so a second end
// record would show up in the count.
std::vector<Record> Records(const std::vector<uint8_t>& bytes)
{
    std::vector<Record> records;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        Record record {IntAt(bytes, at), IntAt(bytes, at + 4), {}};
        at += 8;
        if (record.length > 0) {
            // The copy is clamped to the end of the file while the position moves on by the full
            // stored length, so a cut record is the last one returned.
            record.message.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + record.length)));
            at += static_cast<size_t>(record.length);
        }
        records.push_back(std::move(record));
    }
    return records;
}

// At namespace scope because the lambda that counts has no captures.
int downloadsCompleteCalls = 0;

class Demos : public ClientTest::ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        downloadsCompleteCalls = 0;
        // Counts the calls instead of loading a map, so a parsed gamestate can be checked without
        // a renderer or a cgame.
        CL_SetDownloadsCompleteFunction([] { ++downloadsCompleteCalls; });
        // Leftover files would show up in the folder listing and take numbers from the video
        // names.
        std::filesystem::remove_all(HomeFile("demos"));
        std::filesystem::remove_all(HomeFile("videos"));
        Cvar::SetValueForce("cl_running", "1");
        Cvar::SetValue("g_synchronousClients", "1");
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion can leave a recording, a playback or a capture
        // open, so these are closed before the base class tears down.
        CL_CloseDemos();
        CL_FinishAVIFile();
        CL_SetDownloadsCompleteFunction(nullptr);
        ClientFixture::TearDown();
    }
    // A drop inside the command passes through here and takes the captured log with it. A test
    // that needs both puts the capture outside DropMessage, as the table of playback ends does.
    static std::string Run(const std::string& command)
    {
        return CapturedLog([&] { Cmd::ExecuteCommand(command); });
    }
    // In a level on the loopback, with a little of a gamestate.
    static void EnterLevel()
    {
        Client::Static().state = Client::ConnState::Active;
        Client::Connection().handshakeAddress.type = Net::AddressType::Loopback;
        // The gamestate record is numbered one below this, 40, so that the next message, 42 or
        // later, still comes after it.
        Client::Connection().lastMessageSequence = 41;
        Client::Connection().lastQueuedCommand = 7;
        Client::Connection().lastServerCommand = 12;
        Client::Connection().clientNum = 3;
        Client::Game().configstrings[0] = "\\mapname\\hydronex2";
        Client::Game().configstrings[20] = "twenty";
        // A baseline with a value other than zero, so that reading it back proves it was written.
        Client::Game().baselines[5].number = 5;
        Client::Game().baselines[5].modelindex = 9;
        std::strcpy(Client::Game().mapPath, "maps/hydronex2.bsp");
    }
};

TEST_F(Demos, RecordingCommandsCheckTheirCases)
{
    EXPECT_THAT(Run("demo_record early"), HasSubstr("You must be in a level to record."));
    EnterLevel();
    EXPECT_THAT(Run("demo_record a b"), HasSubstr("[demoname]"));
    EXPECT_FALSE(Client::Connection().demoRecording);

    // The advice about smoother recording does not stop the recording, so both lines are expected
    // in one log.
    Cvar::SetValue("g_synchronousClients", "0");
    std::string log = Run("demo_record match");
    EXPECT_THAT(log, HasSubstr("You should set 'g_synchronousClients 1' for smoother demo recording"));
    EXPECT_THAT(log, HasSubstr("recording to demos/match.dm_86."));
    EXPECT_TRUE(Client::Connection().demoRecording);
    EXPECT_TRUE(Client::Connection().demoWaitsForFull);
    EXPECT_EQ(Cvar::GetValue("demo.status.isrecording"), "on");
    EXPECT_EQ(Cvar::GetValue("demo.status.filename"), "match");
    // The refused second start must leave the first recording open, which the stop below confirms.
    EXPECT_THAT(Run("demo_record other"), HasSubstr("Already recording."));

    EXPECT_THAT(Run("demo_record_stop"), HasSubstr("Stopped demo."));
    EXPECT_EQ(Cvar::GetValue("demo.status.isrecording"), "off");
    EXPECT_EQ(Cvar::GetValue("demo.status.filename"), "");
    EXPECT_THAT(Run("demo_record_stop"), HasSubstr("Not recording a demo."));
    const std::vector<Record> records = Records(ReadBytes(HomeFile("demos/match.dm_86")));
    ASSERT_EQ(records.size(), 2u);
    // One less than the last message sequence of 41 that EnterLevel sets.
    EXPECT_EQ(records[0].sequence, 40);
    // The end record, written once.
    EXPECT_EQ(records[1].sequence, -1);
    // The file is read after the second stop command, so exactly two records also show that this
    // stop added nothing.
    EXPECT_EQ(records[1].length, -1);

    // Without a name: the local time, the server and the map.
    EXPECT_THAT(Run("demo_record"), Not(HasSubstr("couldn't")));
    // Stopped before the listing so that the file is closed under its final name.
    CL_StopDemoRecording();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(HomeFile("demos")))
        names.push_back(entry.path().filename().string());
    // Contains, because match.dm_86 from above is in the folder too. The parts are the date, six
    // digits of time, the server and the map without folder or extension.
    EXPECT_THAT(names, ::testing::Contains(::testing::MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{6}_loopback_hydronex2\.dm_86)")));
}

TEST_F(Demos, NamesNeverReachOutsideTheirFolders)
{
    EnterLevel();
    // One step up, two steps up, an absolute path, and a path that enters a subfolder before it
    // climbs out: sub/.. is demos/ again and the next .. leaves it.
    for (const char* name : {"../escaped", "../../escaped", "/escaped", "sub/../../escaped"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(Run(std::string("demo_record \"") + name + "\""), HasSubstr("couldn't open demos/"));
        EXPECT_FALSE(Client::Connection().demoRecording);
    }
    EXPECT_FALSE(std::filesystem::exists(HomeFile("escaped.dm_86")));
    EXPECT_FALSE(std::filesystem::exists(ClientTest::Home().Path() + "/../escaped.dm_86"));
    // The file now exists where demos/../escaped.dm_86 leads, so the failed open shows that the
    // name was refused and not that nothing was there.
    WriteBytes(HomeFile("escaped.dm_86"), {});
    EXPECT_EQ(DropMessage([] { (void)Run("demo_play ../escaped"); }), "couldn't open demos/../escaped.dm_86");

    // A video's name takes the same rule: a capture aimed outside videos/ never opens.
    Client::Connection().demoPlaying = true;
    for (const char* name : {"../escaped", "../../escaped", "/escaped", "sub/../../escaped"}) {
        SCOPED_TRACE(name);
        (void)Run(std::string("demo_video \"") + name + "\"");
        EXPECT_FALSE(CL_VideoRecording());
    }
    // The flag was set by hand only to get past the command's playback check and no demo file was
    // opened, so it is taken back by hand too.
    Client::Connection().demoPlaying = false;
    for (const char* name : {"escaped.avi", "../escaped.avi", "../../escaped.avi"})
        EXPECT_FALSE(std::filesystem::exists(HomeFile(name))) << name;
}

TEST_F(Demos, TheFirstRecordIsAGamestateAndMessagesFollowTheFirstFullSnapshot)
{
    EnterLevel();
    CL_StartDemoRecording("round");
    // Four bytes stand for the channel header and three for the message: 7 used bytes less
    // headerBytes of 4 leaves AA BB CC in the record.
    uint8_t bytes[64] = {1, 2, 3, 4, 0xAA, 0xBB, 0xCC};
    msg_t received;
    MSG_Init(&received, bytes, sizeof bytes);
    received.usedBytes = 7;
    // Waiting for a full snapshot: nothing is appended.
    CL_AppendDemoMessage(received, 42, 4);
    // Cleared by hand in place of the arrival of a full snapshot.
    Client::Connection().demoWaitsForFull = false;
    CL_AppendDemoMessage(received, 43, 4);
    CL_StopDemoRecording();

    const std::vector<Record> records = Records(ReadBytes(HomeFile("demos/round.dm_86")));
    // The gamestate, message 43 and the end record; message 42 came while the recording still
    // waited.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].sequence, 43);
    EXPECT_EQ(records[1].message, (std::vector<uint8_t> {0xAA, 0xBB, 0xCC}));

    // The gamestate parser reads the first record back to the same state.
    const Client::ClientGame before = Client::Game();
    // Emptied, like the client number below, so that whatever the checks find afterwards must come
    // from the record.
    Client::Game() = {};
    Client::Connection().clientNum = 0;
    Client::Static().state = Client::ConnState::Connected;
    std::vector<uint8_t> message = records[0].message;
    msg_t msg;
    MSG_Init(&msg, message.data(), static_cast<int32_t>(message.size()));
    // The buffer was filled by the copy and not by message writes, so the amount it holds is set
    // by hand.
    msg.usedBytes = static_cast<int32_t>(message.size());
    MSG_BeginReading(&msg);
    EXPECT_EQ(DropMessage([&] { CL_ParseServerMessage(msg); }), "");
    EXPECT_EQ(Client::Game().configstrings, before.configstrings);
    EXPECT_EQ(Client::Game().baselines[5].number, 5);
    EXPECT_EQ(Client::Game().baselines[5].modelindex, 9);
    EXPECT_EQ(Client::Connection().clientNum, 3);
    // Parsing the gamestate goes on to the downloads step by itself, and does so once.
    EXPECT_EQ(downloadsCompleteCalls, 1);
}

TEST_F(Demos, PlaybackFindsItsFileAndEndsOnEachKindOfEnd)
{
    // A record of one empty server message (the acknowledgement and the end opcode).
    std::vector<uint8_t> empty(64);
    msg_t msg;
    MSG_Init(&msg, empty.data(), static_cast<int32_t>(empty.size()));
    MSG_WriteLong(&msg, 0);
    MSG_WriteByte(&msg, 8);
    // Shrunk to the bytes really written, since the size becomes the record's length field.
    empty.resize(static_cast<size_t>(msg.usedBytes));
    // Builds a file from record 5, the empty message, followed by raw integers. Each tail is thus
    // the header of the next record, which is where the playback ends.
    const auto file = [&](std::vector<int32_t> tail, bool withMessage = true) {
        std::vector<uint8_t> bytes;
        if (withMessage) {
            AppendInt(bytes, 5);
            AppendInt(bytes, static_cast<int32_t>(empty.size()));
            bytes.insert(bytes.end(), empty.begin(), empty.end());
        }
        for (int32_t value : tail)
            AppendInt(bytes, value);
        return bytes;
    };
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* drop;
        const char* log;
    };
    // Record 6 promises 100 bytes and only the four of the 0 follow.
    std::vector<uint8_t> truncated = file({6, 100, 0});
    // An empty log text is found in any log, so those rows check the drop alone. Nothing follows
    // the length 32769, so it must be refused before a read would find the file cut short.
    const Row rows[] = {
        {"end record", file({-1, -1}), "Demo completed", ""},
        {"end of the file", file({}), "Demo completed", ""},
        {"a length of -1 whatever the sequence", file({9, -1}), "Demo completed", ""},
        {"cut short", truncated, "Demo completed", "Demo file was truncated."},
        {"too long", file({6, 32769}), "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteBytes(HomeFile("demos/case.dm_86"), row.bytes);
        std::string drop;
        // The capture is outside and the drop is caught inside it, which keeps both the log and
        // the drop text.
        const std::string log = CapturedLog([&] { drop = DropMessage([] { Cmd::ExecuteCommand("demo_play case"); }); });
        EXPECT_EQ(drop, row.drop);
        EXPECT_THAT(log, HasSubstr(row.log));
        // The drop alone does not end the playback state; the disconnect does.
        EXPECT_TRUE(Client::Connection().demoPlaying);
        // The frame loop's drop handling disconnects.
        CL_Disconnect(false);
        EXPECT_FALSE(Client::Connection().demoPlaying);
    }

    // .dm_85 before .dm_86; an explicit extension in any case; neither: the last name tried.
    WriteBytes(HomeFile("demos/both.dm_85"), file({6, 32769}));
    // The two files end differently, so the drop text tells which one was opened: the length error
    // belongs to .dm_85.
    WriteBytes(HomeFile("demos/both.dm_86"), file({-1, -1}));
    EXPECT_EQ(DropMessage([] { (void)Run("demo_play both"); }), "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
    CL_Disconnect(false);
    WriteBytes(HomeFile("demos/upper.DM_86"), file({-1, -1}));
    EXPECT_EQ(DropMessage([] { (void)Run("demo_play upper.DM_86"); }), "Demo completed");
    CL_Disconnect(false);
    EXPECT_EQ(DropMessage([] { (void)Run("demo_play missing"); }), "couldn't open demos/missing.dm_86");
    // A failed open must not leave the client in playback.
    EXPECT_FALSE(Client::Connection().demoPlaying);
    EXPECT_THAT(Run("demo_play"), HasSubstr("starts playing a demo file"));

    // Index 1 is the word being completed. The files both.dm_85 and both.dm_86 give a single offer
    // without extension, and the names not starting with b are left out.
    const Cmd::CompletionList offered = Cmd::CompleteArgument(Cmd::Args(std::vector<std::string> {"demo_play", "b"}), 1);
    EXPECT_THAT(offered, ::testing::ElementsAre(::testing::Pair("both", ::testing::_)));
}

TEST_F(Demos, LeavingTheGameFinishesTheVideo)
{
    // Opened directly, without a demo, so the disconnect alone has to finish the capture.
    ASSERT_TRUE(CL_OpenAVIForWriting("leaving"));
    CL_Disconnect(false);
    EXPECT_FALSE(CL_VideoRecording());
}

TEST_F(Demos, VideoNamesFollowTheDemoAndAreNeverReused)
{
    EXPECT_THAT(Run("demo_video"), HasSubstr("The demo_video command can only be used when playing back demos"));
    Client::Connection().demoPlaying = true;
    std::vector<uint8_t> endOnly;
    // With only an end record the playback drops at its first read, yet its name is already known
    // for the video.
    AppendInt(endOnly, -1);
    AppendInt(endOnly, -1);
    WriteBytes(HomeFile("demos/clip.dm_86"), endOnly);
    (void)DropMessage([] { (void)Run("demo_play clip"); });
    // The drop has not been handled yet: the demo still plays.
    EXPECT_THAT(Run("demo_video"), HasSubstr("Writing demo video to videos/clip-0000.avi"));
    EXPECT_TRUE(std::filesystem::exists(HomeFile("videos/clip-0000.avi")));
    EXPECT_TRUE(CL_VideoRecording());
    (void)Run("demo_video_stop");
    EXPECT_FALSE(CL_VideoRecording());
    // Even an empty file takes its number, so the next video is 0001.
    WriteBytes(HomeFile("videos/clip-0000.avi"), {});
    EXPECT_THAT(Run("demo_video"), HasSubstr("Writing demo video to videos/clip-0001.avi"));
    // A given name is used without a number.
    EXPECT_THAT(Run("demo_video named"), HasSubstr("Writing demo video to videos/named.avi"));
    // Takes 0000 to 9999, all the numbers of four digits, so the search for a free name must give
    // up.
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "videos/clip-%04d.avi", i);
        std::ofstream(HomeFile(name)).flush();
    }
    EXPECT_THAT(Run("demo_video"), HasSubstr("no free file names to create video"));
}

// The demo fuzz target's seed, 1.5 s of our server's game with the test modules recorded
// by the client, parses to its end with the player table those modules share.
TEST_F(Demos, ARecordingOfOurServerParsesToItsEndWithTheTestModulesTable)
{
    // The set-up removed the folder and copy_file does not make it.
    std::filesystem::create_directories(HomeFile("demos"));
    std::filesystem::copy_file(VEXMOR_SOURCE_DIR "/src/engine/client/testdata/our_server_game.dm_86", HomeFile("demos/ours.dm_86"));
    // Must come before the parse, because player states are read field by field through this
    // table.
    ClientTest::PrepareDemoParsing(ServerTest::TestPlayerTable(), ServerTest::kTestPlayerStateSize);
    const ClientTest::ParsedDemo parsed = ClientTest::ParseDemo("ours", 1000);
    Cvar::SetValueForce("sv_running", "0");
    EXPECT_EQ(parsed.end, "Demo completed");
    // Lower bounds, so that the seed can be recorded again without matching an exact count.
    EXPECT_GE(parsed.records, 25);
    EXPECT_TRUE(Client::Game().snap.valid);
    EXPECT_GT(Client::Game().snap.serverTime, 1500);
}

// A demo of 101 full snapshots 50 ms apart: the time demo renders frame n at the first
// snapshot's time + 50 n and ends at frame 100, which its report counts.
TEST_F(Demos, ATimeDemoStepsFiftyMillisecondsAFrameAndReportsItsFrames)
{
    MSG_InitNetcodeTable({{"origin[0]", 0, 0, 0}, {"commandTime", 112, 32, 0}, {"stats", 20, 99, 0}}, 120);
    // Stands in for the map load: the state moves straight to Primed, which the test expects once
    // the gamestate is parsed.
    CL_SetDownloadsCompleteFunction([] { Client::Static().state = Client::ConnState::Primed; });
    std::vector<uint8_t> bytes;
    // The end opcode has to be written before packing, because the length field is the size of the
    // packed bytes.
    const auto append = [&](int32_t sequence, ClientTest::ServerMessage& message) {
        SV_WriteOp(message.W(), svc_ops_e::svc_EOF);
        const std::vector<uint8_t> packed = ClientTest::Packed(message);
        AppendInt(bytes, sequence);
        AppendInt(bytes, static_cast<int32_t>(packed.size()));
        bytes.insert(bytes.end(), packed.begin(), packed.end());
    };
    ClientTest::ServerMessage gamestate;
    ClientTest::WriteGamestate(gamestate.W(), {{0, "\\mapname\\hydronex2"}}, {}, 2);
    append(9, gamestate);
    constexpr int32_t kFirst = 5000;
    // Sequences 10 to 110 carry the times 5000 to 10000.
    for (int32_t i = 0; i <= 100; ++i) {
        ClientTest::ServerMessage message;
        MSG_WriteLong(&message.W(), 17);
        ClientTest::SnapshotToSend snap;
        snap.serverTime = kFirst + 50 * i;
        // The commandTime field of the table above: byte offset 112 in slots of four bytes is slot
        // 28.
        snap.playerState.slots[28] = snap.serverTime - 10;
        ClientTest::WriteSnapshot(message.W(), snap, nullptr);
        append(10 + i, message);
    }
    AppendInt(bytes, -1);
    AppendInt(bytes, -1);
    WriteBytes(HomeFile("demos/timed.dm_86"), bytes);

    // The framework's switch, made here when its library is not in this program.
    Cvar_Get("demo.timedemo", "0", 0);
    Cvar_Set("demo.timedemo", "1");
    // The frame step gets its next record through this pointer, so it must be set before the
    // frames run.
    Client::GetFrameSteps().readDemoMessage = &CL_ReadDemoMessage;
    EXPECT_EQ(DropMessage([] { (void)Run("demo_play timed"); }), "");
    EXPECT_EQ(Client::Static().state, Client::ConnState::Primed);
    std::vector<int32_t> renderTimes;
    std::string drop;
    const std::string log = CapturedLog([&] {
        // The limit of 200 makes a playback that never ends fail instead of hang; about half of
        // that is needed.
        for (int frame = 0; frame < 200 && drop.empty(); ++frame) {
            drop = DropMessage([] { CL_SetCGameTime(); });
            // The clock's start is moved back so that the report, which needs some elapsed
            // time, does not depend on how fast the frames ran.
            if (Client::Connection().timedemoFrames == 1 && renderTimes.empty())
                Client::Connection().timedemoStartMsec = Sys::Milliseconds() - 2000;
            // A time is noted only when the frame count has moved, so calls that rendered no frame
            // add nothing.
            if (Client::Connection().timedemoFrames > static_cast<int32_t>(renderTimes.size()))
                renderTimes.push_back(Client::Game().renderTime);
        }
    });
    // Switched off before the checks, since a failed ASSERT leaves the test at once.
    Cvar_Set("demo.timedemo", "0");
    EXPECT_EQ(drop, "Demo completed") << log;
    ASSERT_EQ(renderTimes.size(), 100u);
    // Frame 1 is at 5050 and frame 100 at 10000, the time of the last snapshot.
    for (size_t n = 1; n <= renderTimes.size(); ++n)
        EXPECT_EQ(renderTimes[n - 1], kFirst + 50 * static_cast<int32_t>(n)) << "frame " << n;
    // The pattern must match the whole log, and "." does not take a line break, hence the groups
    // around it. The count is fixed while time and rate may vary.
    EXPECT_THAT(log, ::testing::MatchesRegex("(.|\n)*100 frames, [0-9]+\\.[0-9]s: [0-9]+\\.[0-9] fps(.|\n)*")) << log;
    CL_Disconnect(false);
}

} // namespace
