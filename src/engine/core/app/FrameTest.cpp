// Drives frames through a fake clock: the sleep and the event loop advance it, so that the
// frame-rate limiter and the time scaling can be followed to the millisecond.
#include "engine/core/app/Frame.h"

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/input/KeyBindings.h"
#include "engine/collision/TraceStats.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/event/EventQueue.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/core/app/testing/EngineProcess.h"
#include "engine/core/testing/ManualClock.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Time and wait record shared by the hooks below. Only FakeSleep and the event loop move time on,
// so a frame's length is the sum of its sleeps and its polls.
struct FakeClock {
    // What each poll of the event loop costs.
    int pollCost = 1;
    // The length of each sleep asked for, in order, so that a test can compare the slices of a
    // wait and not just their sum.
    std::vector<int> sleeps;
    int pauses = 0;
};

FakeClock clock;
// A reference, not a copy: adding to it moves the very clock that the ManualMilliseconds hook
// reports to the frame.
std::atomic<int>& fakeNow = Sys::detail::manualMilliseconds;

void FakeSleep(int milliseconds)
{
    clock.sleeps.push_back(milliseconds);
    fakeNow += milliseconds;
}

// Counts the call but leaves the time alone. A wait that pauses still ends, because the poll that
// goes with it costs pollCost.
void FakePause()
{
    ++clock.pauses;
}

void FakeEventLoop()
{
    fakeNow += clock.pollCost;
}

class Frames : public testing::Test {
protected:
    void SetUp() override
    {
        clock = FakeClock {};
        fakeNow = 0;
        // The hooks go in the order clock, sleep, pause, event loop. They must be in place before
        // the first Com_Frame, or the frame would wait in real time.
        Com_SetFrameHooks({ &Sys::detail::ManualMilliseconds, &FakeSleep, &FakePause, &FakeEventLoop });
        for (const auto& [name, value] : kLegacyCvars) {
            Cvar_Get(name, value, 0);
            // Needed from the second test on, when the cvar exists already and may hold what an
            // earlier test left: com_minimized stays at 1 after the minimised test, and sv_running
            // after the one on long gaps.
            Cvar_Set(name, value);
        }
        ResetSettings();
        // Clears the last frame time, the frame number and fullyInitialized, which would otherwise
        // carry over from one test to the next.
        Com_FrameState() = FrameState {};
    }
    void TearDown() override
    {
        ResetSettings();
        Com_SetFrameHooks(Com_DefaultFrameHooks());
    }
    static void ResetSettings()
    {
        // Covers just the settings that change a frame's length. A test that changes another one,
        // such as common.showTraceStats, has to put it back itself.
        for (const char* name : { "common.framerate.max", "common.framerate.maxMinimized",
                 "common.framerate.maxUnfocused", "demo.timedemo", "common.fixedFrameTime" })
            Cvar_Reset(name);
    }

    // Runs one frame and gives the milliseconds of fake time it took.
    int RunFrame()
    {
        int start = fakeNow;
        Com_Frame();
        return fakeNow - start;
    }

    // The cvars that Initialize registers; the framework's typed settings exist already.
    static constexpr std::pair<const char*, const char*> kLegacyCvars[] = { { "com_minimized", "0" },
        { "com_unfocused", "0" }, { "timescale", "1" }, { "sv_running", "0" }, { "cl_running", "0" },
        { "com_speeds", "0" } };
};

// The minimum is 1000 / fps in whole milliseconds, so 60 fps gives 16, and 500 fps would give 2
// but is raised to 3. A minimised or unfocused limit of 0 means that none is set, and the choice
// falls through to the next: minimised, unfocused, then the general one.
TEST(FrameLimit, MinimumFrameAndSleepMargin)
{
    struct Case {
        const char* name;
        FrameLimitInputs inputs;
        int minMsec;
        // The milliseconds at the end of a wait that are polled out instead of slept. The short
        // frames of 1 and 3 ms keep 2, those from 8 ms up keep 1.
        int margin;
    };
    const Case cases[] = {
        { "125 fps", { .max = 125 }, 8, 1 },
        { "500 fps is floored at 3 ms", { .max = 500 }, 3, 2 },
        { "0 is the 3 ms floor", { .max = 0 }, 3, 2 },
        { "negative is the 1 ms floor", { .max = -1 }, 1, 2 },
        { "60 fps", { .max = 60 }, 16, 1 },
        { "timedemo ignores the limit", { .timedemo = true, .max = 10 }, 1, 2 },
        { "minimised without its own limit", { .minimized = true, .maxMinimized = 0, .max = 125 }, 8, 1 },
        { "minimised falls back to unfocused",
            { .minimized = true, .maxMinimized = 0, .unfocused = true, .maxUnfocused = 20, .max = 125 }, 50, 1 },
        { "minimised at 10 fps", { .minimized = true, .maxMinimized = 10, .max = 125 }, 100, 1 },
        { "negative minimised limit", { .minimized = true, .maxMinimized = -5, .max = 125 }, 1, 2 },
        { "unfocused at 30 fps", { .unfocused = true, .maxUnfocused = 30, .max = 125 }, 33, 1 },
        { "minimised limit unused while not minimised", { .maxMinimized = 10, .max = 125 }, 8, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameLimit limit = Com_FrameLimit(c.inputs);
        EXPECT_EQ(limit.minMsec, c.minMsec);
        EXPECT_EQ(limit.sleepMargin, c.margin);
    }
}

// A fixed frame time replaces both the real time and the scaling. A scaled result is cut to whole
// milliseconds and then raised to at least 1: 9 * 0.5 gives 4, while 1 * 0.5 gives 0 and so 1.
// Timescale 0 skips the scaling and that floor alike, which is why a real 0 and a fixed -5 come
// through unchanged.
TEST(FrameScale, FixedFrameTimeAndTimescale)
{
    struct Case {
        const char* name;
        int real;
        int fixed;
        float timescale;
        int msec;
    };
    const Case cases[] = {
        { "unscaled", 8, 0, 1.0f, 8 },
        { "half of 1 ms is still 1", 1, 0, 0.5f, 1 },
        { "half truncates", 9, 0, 0.5f, 4 },
        { "double", 8, 0, 2.0f, 16 },
        { "timescale 0 keeps the real time", 7, 0, 0.0f, 7 },
        { "timescale 0 keeps a real 0", 0, 0, 0.0f, 0 },
        { "fixed frame time", 3, 16, 1.0f, 16 },
        { "fixed frame time ignores the timescale", 3, 16, 4.0f, 16 },
        { "negative fixed frame time is 1", 3, -5, 1.0f, 1 },
        { "negative fixed frame time stays at timescale 0", 3, -5, 0.0f, -5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Com_ScaleFrameMsec(c.real, c.fixed, c.timescale), c.msec);
    }
}

TEST_F(Frames, LimiterWaitsOutTheFrameInSlicesAndPolls)
{
    struct Case {
        const char* max;
        int frameMs;
        // Traced for 10 fps, a frame of 100 ms: 2 ms have passed, so 97 could be slept, which is
        // cut to 50. The next poll brings the time to 53, leaving 47 less the margin of 1, hence
        // 46. That ends at 99, and the last poll makes it 100.
        std::vector<int> sleeps;
        int pauses;
    };
    // Each poll costs 1 ms, and two polls (the one after the last server frame and the
    // first of this wait) have passed when the wait begins: it sleeps what is left but the
    // margin, in slices of at most 50 ms, and polls out the rest.
    const Case cases[] = {
        { "125", 8, { 5 }, 0 },
        { "500", 3, {}, 1 },
        { "0", 3, {}, 1 },
        { "-1", 2, {}, 0 },
        { "10", 100, { 50, 46 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        Cvar::SetValue("common.framerate.max", c.max);
        RunFrame(); // Settles the last frame time.
        // The settling frame has waited too, so its record is dropped and the lists below hold the
        // measured frame alone.
        clock.sleeps.clear();
        clock.pauses = 0;
        int before = Com_FrameState().frameTime;
        RunFrame();
        // For "-1" the minimum is 1 ms, yet the frame takes 2, since the two polls have passed
        // before there is anything to wait for.
        EXPECT_EQ(Com_FrameState().frameTime - before, c.frameMs);
        EXPECT_EQ(Com_FrameState().msec, c.frameMs);
        EXPECT_EQ(clock.sleeps, c.sleeps);
        EXPECT_EQ(clock.pauses, c.pauses);
    }
}

// The character events each pass of the event loop found queued; each pass leaves SDL one
// more character to drain.
std::vector<int> charactersAtEachPass;

// Takes everything off the engine's queue, so that a character is counted in one pass only, then
// pushes a new one into SDL. It reaches the engine's queue only if SDL is drained before the next
// pass.
void TypingEventLoop()
{
    fakeNow += clock.pollCost;
    int characters = 0;
    while (auto event = Sys::TakeQueuedEvent())
        characters += event->type == Sys::kCharEvent ? 1 : 0;
    charactersAtEachPass.push_back(characters);
    // The zeroed event also ends the text: after the one character below comes a null byte.
    SDL_Event text {};
    text.type = SDL_TEXTINPUT;
    text.text.text[0] = 'a';
    SDL_PushEvent(&text);
}

// The input drains SDL right after every pass of the event loop, those of the limiter's wait
// too, so that the next pass hands on what SDL held.
TEST_F(Frames, SdlIsDrainedAfterEveryPassOfTheEventLoop)
{
    // The dummy driver lets the video part of SDL start on a machine without a display.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Com_SetFrameHooks({ &Sys::detail::ManualMilliseconds, &FakeSleep, &FakePause, &TypingEventLoop });
    RunFrame();
    RunFrame();
    SDL_Quit();
    // The character pushed by the last pass may be queued by now, and would turn up in a later
    // test.
    Sys::ClearQueuedEvents();
    // A frame of 8 ms: its first pass, the passes that end the wait, and the one after the
    // server frame.
    ASSERT_GE(charactersAtEachPass.size(), 4u);
    EXPECT_EQ(charactersAtEachPass[0], 0);
    // Exactly one each time: a missed drain would show as a pass with 0, followed by one with 2.
    EXPECT_EQ(std::count(charactersAtEachPass.begin() + 1, charactersAtEachPass.end(), 1),
        static_cast<std::ptrdiff_t>(charactersAtEachPass.size() - 1));
}

TEST_F(Frames, MinimisedLimitSlowsTheFrame)
{
    Cvar_Set("com_minimized", "1");
    Cvar::SetValue("common.framerate.maxMinimized", "10");
    // The first frame only sets the last frame time; the second is measured against it.
    RunFrame();
    RunFrame();
    EXPECT_GE(Com_FrameState().msec, 100);
}

TEST_F(Frames, TimescaleAndFixedFrameTimeReachTheFrame)
{
    RunFrame();
    Cvar_Set("timescale", "0.5");
    RunFrame();
    // The limiter still waits out 8 real milliseconds at the default 125 fps; half of that is what
    // the frame is given.
    EXPECT_EQ(Com_FrameState().msec, 4);
    Cvar_Set("timescale", "1");
    Cvar::SetValue("common.fixedFrameTime", "16");
    RunFrame();
    EXPECT_EQ(Com_FrameState().msec, 16);
}

TEST_F(Frames, LongGapIsCappedByWhetherAServerRuns)
{
    for (const auto& [running, cap] : { std::pair { "0", 5000 }, std::pair { "1", 200 } }) {
        SCOPED_TRACE(running);
        Cvar_Set("sv_running", running);
        RunFrame();
        // The jump falls between two frames, so the next one finds over 10000 ms gone, well above
        // either cap.
        fakeNow += 10000;
        RunFrame();
        EXPECT_EQ(Com_FrameState().msec, cap);
    }
}

TEST_F(Frames, ClockGoingBackIsNotANegativeFrame)
{
    fakeNow = 1000;
    RunFrame();
    // Puts the last frame some 4 seconds ahead of the clock, as if the clock had been set back.
    // The next frame must come out as an ordinary one of 8 ms, not as about -4000.
    Com_FrameState().lastFrameTime = 5000;
    RunFrame();
    EXPECT_EQ(Com_FrameState().msec, 8);
}

TEST_F(Frames, FrameNumberCountsFinishedFrames)
{
    RunFrame();
    RunFrame();
    EXPECT_EQ(Com_FrameState().frameNumber, 2);
}

// The second frame reports itself as number 1, because the number goes up only once a frame has
// finished.
TEST_F(Frames, TimingReportLine)
{
    RunFrame();
    Cvar_Set("com_speeds", "1");
    std::string logged = CapturedLog([&] { RunFrame(); });
    // The wait took 7 ms after the frame's first clock reading; the one poll after the
    // server frame costs 1 ms.
    EXPECT_THAT(logged, HasSubstr("frame:1 all:  1 sv:  0 sev:  7 cev:  1 cl:  0 gm:  0 rf:  0 bk:  0"));
    Cvar_Set("com_speeds", "0");
    EXPECT_EQ(CapturedLog([&] { RunFrame(); }).find("frame:"), std::string::npos);
}

TEST_F(Frames, TraceStatsLineReportsTheFramesCountsAndResetsThem)
{
    Cvar::SetValueForce("common.showTraceStats", "on");
    // All five counts differ, so a swapped column would show. The three kinds add up to 6, not 5,
    // which tells a printed total from one summed up anew.
    CM_FrameTraceStats() = { .traces = 5, .brushTraces = 1, .patchTraces = 2, .triangleSoupTraces = 3, .pointContents = 4 };
    EXPECT_THAT(CapturedLog([&] { RunFrame(); }), HasSubstr("   5 traces  (1b 2p 3t)    4 points\n"));
    EXPECT_EQ(CM_FrameTraceStats().traces + CM_FrameTraceStats().pointContents, 0);
    EXPECT_THAT(CapturedLog([&] { RunFrame(); }), HasSubstr("   0 traces  (0b 0p 0t)    0 points\n"));
    Cvar::SetValueForce("common.showTraceStats", "off");
    EXPECT_THAT(CapturedLog([&] { RunFrame(); }), Not(HasSubstr(" traces  (")));
}

TEST_F(Frames, ClockPastTheOverflowLimitIsFatal)
{
    // Leaves 20 ms below the limit, enough for this frame to finish normally; the next clock value
    // is the first one past it.
    fakeNow = static_cast<int>(kMaxFrameClock) - 20;
    RunFrame();
    fakeNow = static_cast<int>(kMaxFrameClock) + 1;
    // The exit happens in a child process, so the test program itself goes on; the message is
    // matched against the child's error output.
    EXPECT_EXIT(Com_Frame(), testing::ExitedWithCode(1), HasSubstr("Shutting down to prevent time overflow"));
}

} // namespace

namespace {

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

TEST_F(Frames, ChangedConfigurationIsWrittenBackOnceAtTheNextFrame)
{
    EngineTest::TempDir dir;
    FS::homePath = dir.Path();
    Cvar_Get("frameTestArchived", "0", Cvar::Archive);
    // Earlier tests have set cvars and perhaps bindings. Both change marks are cleared, here and
    // by taking the bindings' one, so that only the changes made below can cause a write.
    Cvar::ClearChangedFlags(Cvar::Archive | Cvar::UserArchive);
    (void)Keyboard::TakeBindingsChanged();
    const std::string autogen = dir / "config/autogen.cfg";
    const std::string bindings = dir / "config/keybindings.cfg";

    // Until initialisation has finished nothing is written.
    Cvar_Set("frameTestArchived", "1");
    (void)CapturedLog([&] { RunFrame(); });
    EXPECT_FALSE(FileExists(autogen));

    Com_FrameState().fullyInitialized = true;
    // Two changes before one frame end in a single file, which holds the later value.
    Cvar_Set("frameTestArchived", "2");
    Cvar_Set("frameTestArchived", "3");
    (void)CapturedLog([&] { RunFrame(); });
    ASSERT_TRUE(FileExists(autogen));
    std::ifstream in(autogen);
    // The extra parentheses around the first iterator keep this line from being read as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, HasSubstr("seta frameTestArchived 3\n"));
    EXPECT_FALSE(FileExists(bindings));

    // With the file gone, finding it again after the next frame would prove a second write.
    std::filesystem::remove(autogen);
    Keyboard::SetBinding({ Keyboard::Key::KEYNUM, 13 }, 0, "frameTest");
    (void)CapturedLog([&] { RunFrame(); });
    EXPECT_FALSE(FileExists(autogen)) << "written once per change";
    EXPECT_TRUE(FileExists(bindings));

    std::filesystem::remove(bindings);
    (void)CapturedLog([&] { RunFrame(); });
    EXPECT_FALSE(FileExists(bindings));
    Keyboard::ClearBindings();
    // The home path is global and outlives dir, so it must not go on naming this test's directory.
    FS::homePath.clear();
}

} // namespace
