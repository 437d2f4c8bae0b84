/*
 * Drives CL_Frame and CL_SetCGameTime over client records that each test sets by hand. The first
 * fixture swaps the frame's steps for recorders and compares the order of their names, or counts
 * late frames up to the drop. The second enters a game with a made-up snapshot, then moves the
 * client clock and the server time apart to see how the offset between them is corrected, when the
 * rendered time holds still and which server times end in a drop.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/cgame/CGameTime.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/DropMessage.h"

namespace {

using Client::ConnState;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ClientFrame : public ClientTest::ClientFixture {
protected:
    // Each step that later parts fill records its name.
    void Record()
    {
        Client::FrameSteps& steps = Client::GetFrameSteps();
        steps.captureVideoFrame = [this] { trace.push_back("video"); };
        steps.webDownloadStep = [this] { trace.push_back("download"); };
        steps.buildUsercmd = [this] { trace.push_back("usercmd"); };
        // Answers true so that the send step follows whenever CL_Frame asks.
        steps.packetDue = [this] {
            trace.push_back("due");
            return true;
        };
        steps.sendPacket = [this] { trace.push_back("send"); };
        // Each demo message read while active brings a later snapshot.
        steps.readDemoMessage = [this] {
            trace.push_back("demo");
            if (Client::Static().state == ConnState::Active)
                Client::Game().snap.serverTime += 1000;
        };
        steps.redrawScreen = [this] { trace.push_back("redraw"); };
        steps.updateAudio = [this] { trace.push_back("audio"); };
        steps.updateMumble = [this] { trace.push_back("mumble"); };
        steps.processConsoleLines = [this] { trace.push_back("console"); };
    }
    // At once, though the cvar otherwise waits for a restart.
    static void SetMumble(const char* value)
    {
        Cvar::ClearFlags("cl_useMumble", Cvar::LegacyLatch);
        Cvar::SetValue("cl_useMumble", value);
        Cvar::AddFlags("cl_useMumble", Cvar::LegacyLatch);
    }
    // Filled in call order; a test that runs a second scenario clears it in between.
    std::vector<std::string> trace;
};

TEST_F(ClientFrame, StepsRunInTheirOrder)
{
    Record();
    SetMumble("1");
    Client::Static().state = ConnState::Primed;
    Client::Connection().demoPlaying = true;
    Client::Connection().demoFirstFrameSkipped = true;
    // Keeps the frame in time, as the gap is then just the 16 ms of this frame.
    Client::Connection().lastReceiveTime = Client::Static().clientTime;
    Client::Game().snap = {true, 0, 5000};
    Client::Game().snapshotArrived = true;
    const int frames = Client::Static().frameCount;
    // Stands for a changed user info cvar, so the frame has to queue one userinfo command.
    Cvar::AddChangedFlags(Cvar::UserInfo);
    CL_Frame(16);
    SetMumble("0");
    // "video" is missing although its step is set: the state is still Primed when CL_Frame decides
    // on capture and turns Active later, in CL_SetCGameTime. "download" is missing because the
    // state is not Downloading.
    EXPECT_THAT(trace, ElementsAre("usercmd", "due", "send", "demo", "demo", "redraw", "audio", "mumble", "console"));
    EXPECT_EQ(Client::Static().state, ConnState::Active);
    EXPECT_EQ(Client::Static().frameCount, frames + 1);
    EXPECT_EQ(Client::Static().frameMsec, 16);
    EXPECT_EQ(Client::Static().realFrameMsec, 16);
    EXPECT_THAT(CL_PendingReliableCommands(), ElementsAre(HasSubstr("userinfo \"\\")));

    // Active with AVI capture: the frame is captured first and counts 1000 / 30 ms, rounded up.
    trace.clear();
    Client::Connection().demoPlaying = false;
    Cvar::SetValue("cl_aviFrameRate", "30");
    const int before = Client::Static().clientTime;
    Client::Game().snap.serverTime = 100000;
    // The 5 ms passed in are replaced by the capture time, which the clock difference of 34 below
    // shows.
    CL_Frame(5);
    // Back to the default before the checks, which use values already taken.
    Cvar::SetValue("cl_aviFrameRate", "25");
    EXPECT_EQ(Client::Static().clientTime - before, 34);
    EXPECT_THAT(trace, ElementsAre("video", "usercmd", "due", "send", "redraw", "audio", "console"));
}

// Two frames in the same state differ in webDownloadActive alone, so a count of one pins the step
// to that flag. Downloading lies below Primed, hence no usercmd is built in either frame.
TEST_F(ClientFrame, DownloadStepRunsOnlyWhileAWebDownloadIsActive)
{
    Record();
    Client::Static().state = ConnState::Downloading;
    Client::Connection().lastReceiveTime = Client::Static().clientTime;
    CL_Frame(1);
    Client::Connection().webDownloadActive = true;
    CL_Frame(1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "download"), 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "usercmd"), 0);
}

// With a limit of 1000 ms, the first frame lands exactly on it and is not late. The next five
// reach 1001 to 1005 ms and count 1 to 5; the sixth, at 1006 ms, drops.
TEST_F(ClientFrame, TimeOutDropsOnTheSixthLateFrame)
{
    Cvar::SetValue("cl_timeout", "1");
    Client::Static().state = ConnState::Connected;
    Client::Connection().lastReceiveTime = Client::Static().clientTime;
    CL_Frame(1000);
    for (int frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        CL_Frame(1);
        EXPECT_EQ(Client::Game().lateFrames, frame);
    }
    EXPECT_EQ(Sys::detail::DropMessage([] { CL_Frame(1); }), "Server connection timed out.");
    EXPECT_EQ(Cvar::GetValue("com_errorMessage"), "Server connection timed out.");
    // A packet in between starts the count again.
    Client::Game().lateFrames = 3;
    // The gap is 1 ms after the next frame, so a count of 3 has to fall to 0 at once rather than
    // by one.
    Client::Connection().lastReceiveTime = Client::Static().clientTime;
    CL_Frame(1);
    EXPECT_EQ(Client::Game().lateFrames, 0);
}

class CGameTime : public ClientTest::ClientFixture {
protected:
    // Enters the game at serverTime, which makes the client's estimate of the server time equal to
    // it. The assertion returns from this helper alone; the calling test goes on after a failure.
    void Activate(int serverTime)
    {
        Client::Static().state = ConnState::Primed;
        Client::Game().snap = {true, 0, serverTime};
        Client::Game().snapshotArrived = true;
        CL_SetCGameTime();
        ASSERT_EQ(Client::Static().state, ConnState::Active);
    }
    // A new snapshot at serverTime after advancing the client clock by msec.
    std::string Step(int msec, int serverTime)
    {
        // The clock moves before the call, since the estimate is the client time plus the offset.
        // The captured log tells which correction was taken.
        Client::Static().clientTime += msec;
        Client::Game().snap.serverTime = serverTime;
        Client::Game().snapshotArrived = true;
        return CapturedLog([] { CL_SetCGameTime(); });
    }
};

// A snapshot marked kSnapNotActive must leave the state at Primed; the next one without the mark
// enters the game. The action goes through the command buffer, so the marker appears after the
// buffer is run, and the emptied cvar keeps it from running again. Entering also raises the
// UserInfo flag cleared at the start, which makes a later CL_Frame send the user info.
TEST_F(CGameTime, EnteringTheGameRunsTheActiveActionOnce)
{
    Cvar::SetValue("activeAction", "set client_test_marker 1");
    Cvar::ClearChangedFlags(Cvar::UserInfo);
    Client::Static().state = ConnState::Primed;
    Client::Game().snap = {true, Client::kSnapNotActive, 5000};
    Client::Game().snapshotArrived = true;
    CL_SetCGameTime();
    EXPECT_EQ(Client::Static().state, ConnState::Primed);
    Activate(5000);
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(Cvar::GetValue("client_test_marker"), "1");
    EXPECT_EQ(Cvar::GetValue("activeAction"), "");
    EXPECT_TRUE(Cvar::ChangedFlags() & Cvar::UserInfo);
    EXPECT_EQ(Client::Game().timeOffset, 5000 - Client::Static().clientTime);
}

// Pins the borders between the corrections. Beyond 500 ms the offset takes the whole jump; from
// 101 to 500 it takes half, in whole numbers, so 101 gives 50. Up to 100 it creeps by 1 forward,
// or by 2 back once the client ran past the latest snapshot, and at timescale 2 it stays put.
TEST_F(CGameTime, OffsetCorrections)
{
    struct Case {
        const char* name;
        int jump; // server time moved this much beyond the client's estimate
        const char* timescale;
        // Looked for as a part of the log, so an empty text matches whatever was logged.
        const char* logged;
        int offsetChange;
        bool pastLatest = false;
    };
    const Case kCases[] = {
        {"501 resets", 501, "1", "<RESET> ", 501},
        {"500 takes the fast path", 500, "1", "<FAST> ", 250},
        {"101 takes the fast path", 101, "1", "<FAST> ", 50},
        {"small drift at timescale 1", 100, "1", "", 1},
        {"small drift past the latest snapshot", 100, "1", "", -2, true},
        {"small drift at timescale 0", 100, "0", "", 1},
        {"no drift at timescale 2", 100, "2", "", 0},
    };
    // Makes the corrections log their tags, which the rows look for.
    Cvar::SetValue("cl_showTimeDelta", "1");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh game for each row, so that no offset or flag is carried over from the row
        // before.
        Client::Game() = {};
        Activate(50000);
        Cvar::SetValue("timescale", c.timescale);
        const int offset = Client::Game().timeOffset;
        Client::Game().pastLatestSnapshot = c.pastLatest;
        // The clock stands still and the estimate is 50000, so the server time is off by exactly
        // c.jump.
        const std::string log = Step(0, 50000 + c.jump);
        EXPECT_THAT(log, HasSubstr(c.logged));
        EXPECT_EQ(Client::Game().timeOffset - offset, c.offsetChange);
    }
}

// A nudge of 100 counts as 30. At first 50000 - 30 lies behind the time already rendered, so 50000
// is kept; 40 ms later 50040 - 30 gives 50010. A nudge of -100 counts as -30 and gives 50040 + 30
// = 50070.
TEST_F(CGameTime, NudgeIsClampedAndRenderTimeNeverGoesBack)
{
    Activate(50000);
    Cvar::SetValue("cl_timeNudge", "100");
    CL_SetCGameTime();
    EXPECT_EQ(Client::Game().renderTime, 50000);
    Client::Static().clientTime += 40;
    CL_SetCGameTime();
    EXPECT_EQ(Client::Game().renderTime, 50010);
    Cvar::SetValue("cl_timeNudge", "-100");
    CL_SetCGameTime();
    EXPECT_EQ(Client::Game().renderTime, 50070);
    // A pulled-back offset cannot move the rendered time backwards.
    Client::Game().timeOffset -= 400;
    // The sum is now 50040 - 400 + 30 = 49670, behind the 50070 already rendered, which therefore
    // stays.
    CL_SetCGameTime();
    EXPECT_EQ(Client::Game().renderTime, 50070);
}

// A server time that falls behind the last frame's drops the client on a remote server. On a local
// game it is taken as a restart, and the offset is set anew.
TEST_F(CGameTime, BackwardsServerTimeAndInvalidSnapshots)
{
    // A numeric address counts as remote even when it names this machine; the mixed case of
    // "LoopBack" below shows that the local name is matched without regard to case.
    Client::Static().serverText = "127.0.0.1:27961";
    Activate(50000);
    Client::Game().snap.serverTime = 49000;
    EXPECT_EQ(Sys::detail::DropMessage([] { CL_SetCGameTime(); }), "cl.snap.serverTime < cl.oldFrameServerTime");

    Client::Static().serverText = "LoopBack";
    Activate(50000);
    Client::Game().snap.serverTime = 1000;
    CL_SetCGameTime();
    EXPECT_EQ(Client::Game().timeOffset, 1000 - Client::Static().clientTime);
    EXPECT_EQ(Client::Game().oldFrameServerTime, 1000);

    Client::Game().snap.valid = false;
    EXPECT_EQ(Sys::detail::DropMessage([] { CL_SetCGameTime(); }), "CL_SetCGameTime: !cl.snap.valid");
}

// Snapshot times a hostile server may send. The client follows them or drops with a
// message; its clock never wraps around (the sanitizer build would stop at the overflow).
TEST_F(CGameTime, HostileServerTimesAreFollowedOrDropped)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        const char* server;
        // Client milliseconds since the last step, and the snapshot's server time; the first
        // step enters the game.
        std::vector<std::pair<int, int32_t>> steps;
        std::string drop; // empty when every step is followed
    };
    const std::string outOfRange = "CL_SetCGameTime: server time %d out of range";
    // In "a jump back" the second step already drops, so its third is not reached. The local game
    // follows the same jump and then meets one of 4147483647 ms, more than 32 bits with a sign can
    // hold. After a snapshot at kMax, 8 ms more would carry the client's estimate past the end of
    // the clock.
    const Case cases[] = {
        {"a steady clock", "10.0.0.1", {{0, 5000}, {50, 5050}, {50, 5100}}, ""},
        {"a jump back", "10.0.0.1", {{0, 5000}, {50, -2000000000}, {50, kMax}},
            "cl.snap.serverTime < cl.oldFrameServerTime"},
        {"a jump to the end of the clock", "10.0.0.1", {{0, 5000}, {50, kMax}, {8, kMax}},
            Str::Format(outOfRange, kMax)},
        {"a restarted local game, then the end", "loopback", {{0, 5000}, {50, -2000000000}, {50, kMax}, {8, kMax}},
            Str::Format(outOfRange, kMax)},
        {"running into the end", "10.0.0.1", {{0, kMax - 150}, {100, kMax - 50}, {100, kMax}, {100, kMax}},
            Str::Format(outOfRange, kMax)},
        {"a start before the client's clock can follow", "10.0.0.1", {{0, kMin}}, Str::Format(outOfRange, kMin)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the map's record but not the client clock, which runs on from case to case.
        Client::Game() = {};
        Client::Static().serverText = c.server;
        Client::Static().state = ConnState::Primed;
        std::string drop;
        for (const auto& [msec, serverTime] : c.steps) {
            Client::Static().clientTime += msec;
            Client::Game().snap = {true, 0, serverTime};
            Client::Game().snapshotArrived = true;
            // An empty result means that the step was followed without a drop.
            drop = Sys::detail::DropMessage([] { CL_SetCGameTime(); });
            if (!drop.empty())
                break;
            EXPECT_EQ(Client::Static().state, ConnState::Active);
        }
        // Checked after the loop, so a case that expects a drop also fails when every step was
        // followed.
        EXPECT_EQ(drop, c.drop);
    }
}

} // namespace
