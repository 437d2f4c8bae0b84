/*
 * Tests mode detection and mode order without a real display. The fixture replaces the SDL calls
 * with fakes that all describe one shared FakeDisplay; a test fills it, calls Detect and checks
 * the returned setting and the captured log. The setting starts as "before", which tells a value
 * left alone from one that was written. The comparison function has a test of its own outside the
 * fixture, which sets and resets the configuration itself.
 */
#include "engine/sys/GLimp.h"

#include <SDL.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/sys/WindowSettings.h"
#include "engine/sys/detail/SdlCalls.h"

namespace {

// The fake window reports this format and rate, and Mode uses them as defaults, so a mode passes
// the filter unless a test names others.
constexpr Uint32 kWindowFormat = SDL_PIXELFORMAT_RGB888;
constexpr int kWindowRefresh = 60;

// A display that SDL would describe: its modes in SDL's order, and whether the window's own
// mode can be read.
struct FakeDisplay {
    std::vector<SDL_DisplayMode> modes;
    bool windowModeReadable = true;
    // Indices that SDL cannot return.
    std::vector<int> unreadable;
};

// The fakes are plain functions with no state of their own, so they read the display from here.
// SetUp clears it before each test.
FakeDisplay fake;

int FakeWindowDisplay(SDL_Window*)
{
    return 0;
}

int FakeWindowMode(SDL_Window*, SDL_DisplayMode* mode)
{
    if (!fake.windowModeReadable) {
        // SDL_GetError returns this text afterwards, which lets a test check that the warning
        // carries SDL's reason.
        SDL_SetError("no mode for this test");
        return -1;
    }
    *mode = { kWindowFormat, 1280, 1024, kWindowRefresh, nullptr };
    return 0;
}

int FakeModeCount(int)
{
    return static_cast<int>(fake.modes.size());
}

int FakeMode(int, int index, SDL_DisplayMode* mode)
{
    // A failing index returns before mode is written, so the caller's struct keeps its zeros.
    for (int skipped : fake.unreadable) {
        if (skipped == index)
            return -1;
    }
    *mode = fake.modes[static_cast<size_t>(index)];
    return 0;
}

SDL_DisplayMode Mode(int width, int height, Uint32 format = kWindowFormat, int refresh = kWindowRefresh)
{
    return { format, width, height, refresh, nullptr };
}

class DisplayModes : public testing::Test {
protected:
    void SetUp() override
    {
        // The call table is global, so the fakes stay in force for the whole test until TearDown
        // replaces it.
        auto& sdl = GLimp::detail::Sdl();
        sdl.getWindowDisplayIndex = &FakeWindowDisplay;
        sdl.getWindowDisplayMode = &FakeWindowMode;
        sdl.getNumDisplayModes = &FakeModeCount;
        sdl.getDisplayMode = &FakeMode;
        fake = {};
        GLimp_Config().displayAspect = 1920.0f / 1080.0f;
        Cvar::SetValueForce("r_availableModes", "before");
    }
    void TearDown() override
    {
        // Call table, setting and configuration outlive the fixture, so each is reset here to keep
        // the fakes and a changed aspect out of later tests.
        GLimp::detail::Sdl() = {};
        Cvar::SetValueForce("r_availableModes", "");
        GLimp_Config() = {};
    }

    // The list that the modes give, with what was logged.
    std::string Detect()
    {
        // The capture has to exist before detection runs, or its messages would be missed.
        CvarCapture capture;
        EXPECT_TRUE(GLimp_DetectAvailableModes());
        log = capture.Text();
        return r_availableModes.Get();
    }

    // Filled by Detect, so it holds the messages of the latest call only.
    std::string log;
};

TEST_F(DisplayModes, ModesClosestToTheDesktopAspectComeFirstSmallerFirst)
{
    struct Row {
        const char* name;
        std::vector<SDL_DisplayMode> modes;
        const char* list;
    };
    // Distances from 1920 / 1080, about 1.778, decide the order: 16:10 is about 0.178 away, 4:3
    // about 0.444 and 5:4 about 0.528. That is why 800x600 comes before 1280x1024, and 1680x1050
    // before the much smaller 640x480.
    const Row rows[] = {
        { "16:9 first, smaller first among equals; then 4:3, then 5:4",
            { Mode(1280, 1024), Mode(1920, 1080), Mode(800, 600), Mode(1280, 720), Mode(1366, 768), Mode(1600, 900) },
            "1280x720 1366x768 1600x900 1920x1080 800x600 1280x1024 " },
        { "16:10 between 16:9 and 4:3",
            { Mode(640, 480), Mode(1680, 1050), Mode(1920, 1080), Mode(1440, 900) },
            "1920x1080 1440x900 1680x1050 640x480 " },
        { "one mode", { Mode(1920, 1080) }, "1920x1080 " },
        { "other formats and refresh rates do not count",
            { Mode(1920, 1080), Mode(1280, 720, SDL_PIXELFORMAT_RGB565), Mode(1024, 768, kWindowFormat, 75) },
            "1920x1080 " },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.modes = row.modes;
        EXPECT_EQ(Detect(), row.list);
        EXPECT_NE(log.find(Str::Format("Available modes: '%s'", row.list)), std::string::npos) << log;
    }
}

TEST_F(DisplayModes, ModesSdlCannotReturnAreSkipped)
{
    // The unreadable entry is 0x0, so using it despite the error would look like a display that
    // supports any resolution and leave "before" in the setting.
    fake.modes = { Mode(1920, 1080), Mode(0, 0), Mode(1280, 720) };
    fake.unreadable = { 1 };
    EXPECT_EQ(Detect(), "1280x720 1920x1080 ");
}

TEST_F(DisplayModes, AnyResolutionLeavesTheListAsItWas)
{
    // One zero side is enough, and the 1920x1080 read before it is dropped too.
    fake.modes = { Mode(1920, 1080), Mode(0, 1080), Mode(1280, 720) };
    EXPECT_EQ(Detect(), "before");
    EXPECT_NE(log.find("Display supports any resolution"), std::string::npos) << log;
    EXPECT_EQ(log.find("Available modes"), std::string::npos) << log;
}

TEST_F(DisplayModes, AnUnreadableWindowModeChangesNothing)
{
    fake.modes = { Mode(1920, 1080) };
    fake.windowModeReadable = false;
    EXPECT_EQ(Detect(), "before");
    EXPECT_NE(log.find("Couldn't get window display mode: no mode for this test"), std::string::npos) << log;
}

TEST_F(DisplayModes, NoMatchingModeChangesNothing)
{
    fake.modes = { Mode(1920, 1080, SDL_PIXELFORMAT_RGB565) };
    EXPECT_EQ(Detect(), "before");
    // An empty result is neither written nor announced, so the log stays empty.
    EXPECT_EQ(log, "");
}

TEST_F(DisplayModes, OnlyTheFirst128MatchingModesCount)
{
    // Same aspect, growing sizes, so the sort keeps SDL's order. The text has no room for all
    // 128, so a counted mode shows in the list or in a warning; one past them in neither.
    for (int i = 1; i <= 130; ++i)
        fake.modes.push_back(Mode(16 * i, 9 * i));
    // This mode of another format moves the 128th matching one, 16 * 128 by 9 * 128 or 2048x1152,
    // from index 127 to 128. It must still count, because the limit applies to accepted modes and
    // not to SDL's indices.
    fake.modes.insert(fake.modes.begin() + 64, Mode(1920, 1080, SDL_PIXELFORMAT_RGB565));
    std::string text = Detect() + log;
    EXPECT_NE(text.find("2048x1152"), std::string::npos) << text;
    EXPECT_EQ(text.find("2064x1161"), std::string::npos) << text;
    EXPECT_EQ(text.find("2080x1170"), std::string::npos) << text;
}

TEST_F(DisplayModes, AModeThatDoesNotFitTheTextIsSkippedWithAWarning)
{
    // 100 square modes of ten characters each fill 1000 bytes; a twelve-character one still
    // fits the 24 left, a second one meets only 12 and is skipped; a shorter one after it
    // (farther from the aspect, so last) fits again.
    GLimp_Config().displayAspect = 1.0f;
    for (int size = 1000; size < 1100; ++size)
        fake.modes.push_back(Mode(size, size));
    fake.modes.push_back(Mode(10000, 10000));
    fake.modes.push_back(Mode(10001, 10001));
    fake.modes.push_back(Mode(99, 98));
    std::string list = Detect();
    // The 1000 bytes of square modes, 12 for 10000x10000 and 6 for 99x98 make 1018. The 103 modes
    // stay under the limit of 128, so only the text size can drop one.
    EXPECT_EQ(list.size(), 1018u);
    EXPECT_NE(list.find("1099x1099 10000x10000 99x98 "), std::string::npos) << list;
    EXPECT_EQ(list.find("10001x10001"), std::string::npos);
    EXPECT_NE(log.find("Skipping mode 10001x10001, buffer too small"), std::string::npos) << log;
}

TEST(ModeOrder, ComparesByDistanceToTheDisplayAspectThenBySize)
{
    GLimp_Config().displayAspect = 1920.0f / 1080.0f;
    struct Row {
        GLimpMode a;
        GLimpMode b;
        int sign;
    };
    const Row rows[] = {
        { { 1280, 720 }, { 1920, 1080 }, -1 },
        { { 1920, 1080 }, { 1280, 720 }, 1 },
        { { 1920, 1080 }, { 1920, 1080 }, 0 },
        { { 1280, 1024 }, { 1920, 1080 }, 1 },
        { { 1920, 1080 }, { 1280, 1024 }, -1 },
        // Within 0.001 of each other counts as equally close: the smaller first.
        { { 1366, 768 }, { 1280, 720 }, 1 },
        { { 640, 480 }, { 2560, 1600 }, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Str::Format("%dx%d against %dx%d", row.a.width, row.a.height, row.b.width, row.b.height));
        int result = GLimp_CompareModes(row.a, row.b);
        // Only the sign is compared, because a tie in aspect returns the difference in pixels:
        // 1280x720 against 1920x1080 gives 921600 - 2073600 = -1152000, which becomes -1.
        EXPECT_EQ((result > 0) - (result < 0), row.sign);
    }
    GLimp_Config() = {};
}

} // namespace
