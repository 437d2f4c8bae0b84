/*
 * Drives loggers and the dispatcher through their public calls and checks which lines come out and
 * with what text. Lines are read back from a capture target, from the queue of the graphical
 * target or, for the thread test, from a temporary file put in place of the terminal. Cvars, the
 * console state and the exiting flag are shared by the whole process, so a test that changes them
 * puts them back. Level cvars are shared too, which is why each test gives its loggers names of
 * their own. The suppression tests move a manual clock by hand, so an interval passes without
 * waiting.
 */
#include "engine/core/log/Log.h"

#include <fmt/printf.h>
#include <gtest/gtest.h>

#include "engine/core/testing/ErrorsTesting.h"

#include <cstdio>
#include <regex>
#include <thread>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/log/LogTarget.h"
#include "engine/core/detail/LogSlots.h"
#include "engine/core/detail/LogSuppression.h"
#include "engine/core/detail/TerminalStream.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/ManualClock.h"

namespace {

// A reference, so assigning to it moves the shared atomic itself and not a copy.
std::atomic<int>& fakeNow = Sys::detail::manualMilliseconds;

// Restores the suppression settings and the real clock after each test.
class LogSuppression : public testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts from the same time, however far an earlier one moved the clock.
        fakeNow = 100000;
        Log::detail::SetClock(&Sys::detail::ManualMilliseconds);
    }
    void TearDown() override
    {
        Log::detail::SetClock(nullptr);
        // The tests count on these values, such as the note on the tenth message and the interval
        // of 2000. A value left changed by one test would carry over into the next.
        Cvar::SetValue("logs.suppression.enabled", "on");
        Cvar::SetValue("logs.suppression.interval", "2000");
        Cvar::SetValue("logs.suppression.count", "10");
        Cvar::SetValue("logs.suppression.bufferSize", "50");
    }
};

constexpr const char* kNote = " [further messages like this will be suppressed]";

// Formats itself by counting, so a test sees whether the formatter ran.
struct CountedArgument {
    // Static, so it adds up over every argument in the process; a test sets it to 0 before it
    // counts.
    static inline int formatted = 0;
};

} // namespace

template <>
struct fmt::printf_formatter<CountedArgument> {
    template <typename ParseContext>
    constexpr auto parse(ParseContext& context) { return context.begin(); }
    template <typename Context>
    auto format(const CountedArgument&, Context& context) const
    {
        ++CountedArgument::formatted;
        return fmt::format_to(context.out(), "counted");
    }
};

// The arguments are formatted only after the level check: three messages below WARNING leave the
// counter at 0, and the one warning raises it to exactly 1. Formatting first and filtering
// afterwards would deliver the same lines but fail on the counter.
TEST(LogLevel, FilteredMessageIsNeitherFormattedNorDelivered)
{
    CaptureTarget capture;
    Log::Logger logger("test.filtered", "", Log::Level::WARNING);
    CountedArgument::formatted = 0;

    logger.Notice("value %s", CountedArgument {});
    logger.Verbose("value %s", CountedArgument {});
    logger.Debug("value %s", CountedArgument {});
    EXPECT_EQ(CountedArgument::formatted, 0);
    EXPECT_TRUE(capture.lines.empty());

    logger.Warn("value %s", CountedArgument {});
    EXPECT_EQ(CountedArgument::formatted, 1);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], "^3Warn: value counted");
}

TEST(LogLevel, LevelNamesAreCaseSensitive)
{
    struct Case {
        const char* text;
        bool accepted;
        Log::Level level;
    };
    // Pairs of names share a level: warning and warn, notice and info, debug and all. Another
    // case, a number or a trailing space is refused. The level of a refused row is a filler that
    // is not read.
    constexpr Case kCases[] = {
        { "warning", true, Log::Level::WARNING }, { "warn", true, Log::Level::WARNING },
        { "notice", true, Log::Level::NOTICE }, { "info", true, Log::Level::NOTICE },
        { "verbose", true, Log::Level::VERBOSE }, { "debug", true, Log::Level::DEBUG },
        { "all", true, Log::Level::DEBUG }, { "WARN", false, {} }, { "Notice", false, {} },
        { "3", false, {} }, { "", false, {} }, { "warning ", false, {} },
    };
    Cvar::Cvar<Log::Level> cvar("test.levelNames", "levels", 0, Log::Level::VERBOSE);
    // The cvar goes back to verbose after each row, so an accepted name other than verbose has to
    // change the level to pass.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Cvar::ChangeResult result = cvar.OnValueChanged(c.text);
        EXPECT_EQ(result.accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(cvar.Get(), c.level);
            EXPECT_EQ(result.text, "log level - levels");
        } else {
            EXPECT_EQ(result.text, std::string("value \"") + c.text + "^*\" is not of type 'log level' as expected");
        }
        (void)cvar.OnValueChanged("verbose");
    }
}

// Cvar names are matched without regard to case, while level names are not. The copy is made
// before any change and still follows the cvar, so copies of a logger share its level.
TEST(LogLevel, LevelCvarFiltersThroughTheRegistry)
{
    CaptureTarget capture;
    Log::Logger logger("test.levelCvar");
    Log::Logger copy = logger;
    // A logger built without a level starts at notice.
    EXPECT_EQ(Cvar::GetValue("logs.level.test.levelCvar"), "notice");

    Cvar::SetValue("logs.level.test.levelcvar", "warn");
    copy.Notice("hidden");
    // The name is found but the value is refused, so warn stays in force and the next notice is
    // hidden as well. The refusal is itself logged and becomes the first captured line.
    Cvar::SetValue("LOGS.LEVEL.TEST.LEVELCVAR", "WARN");
    copy.Notice("hidden");
    Cvar::SetValue("logs.level.test.levelCvar", "all");
    copy.Debug("shown");

    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0], "Value 'WARN^*' is not valid for cvar LOGS.LEVEL.TEST.LEVELCVAR: "
                                "value \"WARN^*\" is not of type 'log level' as expected");
    EXPECT_EQ(capture.lines[1], "^5Debug: shown");
    {
        Cvar::CvarRecord record;
        ASSERT_TRUE(Cvar::FindCvar("logs.level.test.levelCvar", record));
        // The description opens with the value now set, all, and not with the default, notice.
        EXPECT_EQ(record.description,
            "\"all^*\" - log level - Log::Level - logs from 'test.levelCvar' below the level specified are filtered");
    }
}

TEST(LogLevel, EarlierValueIsAdoptedByTheLevelCvar)
{
    CaptureTarget capture;
    Cvar::SetValue("logs.level.test.adopted", "debug");
    // The cvar already holds debug when the logger is built. That value wins over the WARNING
    // given here, which is kept only as the default.
    Log::Logger logger("test.adopted", "", Log::Level::WARNING);
    logger.Debug("early");
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], "^5Debug: early");

    Cvar::CvarRecord record;
    ASSERT_TRUE(Cvar::FindCvar("logs.level.test.adopted", record));
    EXPECT_EQ(record.defaultValue, "warning");
    // A cvar set before its logger exists does not stay marked as user created once the logger has
    // taken it over.
    EXPECT_FALSE(record.flags & Cvar::UserCreated);
}

// Only warnings and debug messages get a coloured level prefix, and it stands before the logger's
// own prefix.
TEST(LogLevel, PrefixesOfLevelAndLogger)
{
    CaptureTarget capture;
    Log::Logger logger("test.prefixes", "[FS]", Log::Level::DEBUG);
    logger.Warn("w %d", 1);
    logger.Notice("n %d", 2);
    logger.Verbose("v %d", 3);
    logger.Debug("d %d", 4);
    logger.Notice("100%% as is");
    Log::Notice("plain %s", "notice");
    Log::Notice("50%");
    const std::vector<std::string> expected = {
        "^3Warn: [FS] w 1", "[FS] n 2", "[FS] v 3", "^5Debug: [FS] d 4", "[FS] 100%% as is", "plain notice", "50%",
    };
    EXPECT_EQ(capture.lines, expected);
}

// A linker leaves out an object file of a static library that nothing refers to, and its static
// objects with it. Finding these cvars shows that the files are linked in and their constructors
// have run.
TEST(LogLinker, LoggerOfUnreferencedTranslationUnitIsRegistered)
{
    Cvar::CvarRecord record;
    ASSERT_TRUE(Cvar::FindCvar("logs.level.test.unreferenced", record));
    EXPECT_NE(record.proxy, nullptr);
    EXPECT_EQ(record.value, "warning");
    // So are the cvars and targets of the log target files, which nothing names either.
    EXPECT_TRUE(Cvar::FindCvar("logs.logFile.filename", record));
    EXPECT_TRUE(Cvar::FindCvar("com_ansiColor", record));
}

TEST_F(LogSuppression, TenthRepeatIsNotedAndLaterOnesHeldBack)
{
    CaptureTarget capture;
    Log::Logger logger("test.suppression.tenth", "[T]");
    // The numbers differ but the format string is the same, and the format is what is counted. All
    // 15 messages fall within 150 ms, far inside the interval, so the tenth carries the note and
    // five are held back.
    for (int i = 1; i <= 15; ++i) {
        fakeNow += 10;
        logger.Warn("repeat %d", i);
    }
    ASSERT_EQ(capture.lines.size(), 10u);
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(capture.lines[i - 1], "^3Warn: [T] repeat " + std::to_string(i));
    EXPECT_EQ(capture.lines[9], std::string("^3Warn: [T] repeat 10") + kNote);

    // Once suppressing, the format stays held back however late it comes.
    fakeNow += 1000000;
    logger.Warn("repeat %d", 16);
    EXPECT_EQ(capture.lines.size(), 10u);
}

TEST_F(LogSuppression, RepeatAfterTheIntervalStartsCountingAgain)
{
    CaptureTarget capture;
    Log::Logger logger("test.suppression.interval");
    // Copies the current time; the jump below is measured from it.
    int start = fakeNow;
    for (int i = 0; i < 9; ++i)
        logger.Notice("late %d", i);
    fakeNow = start + 2000; // not newer than the cutoff: the slot no longer matches
    for (int i = 0; i < 9; ++i)
        logger.Notice("late %d", i);
    EXPECT_EQ(capture.lines.size(), 18u);
    for (const std::string& line : capture.lines)
        EXPECT_EQ(line.find(kNote), std::string::npos);
    // This is another format, so it does not add to the count of "late %d". That one has nine uses
    // since the restart, which makes the next its tenth and gives it the note.
    logger.Notice("late");
    logger.Notice("late %d", 9);
    EXPECT_EQ(capture.lines.back(), std::string("late 9") + kNote);
}

TEST_F(LogSuppression, CvarsTakeEffectWithTheNextMessage)
{
    CaptureTarget capture;
    Log::Logger logger("test.suppression.cvars");

    // With a count of 3 the third message carries the note and the fourth is held back.
    Cvar::SetValue("logs.suppression.count", "3");
    for (int i = 0; i < 4; ++i)
        logger.Notice("count %d", i);
    ASSERT_EQ(capture.lines.size(), 3u);
    EXPECT_EQ(capture.lines[2], std::string("count 2") + kNote);

    capture.lines.clear();
    Cvar::SetValue("logs.suppression.interval", "100");
    logger.Notice("interval %d", 0);
    logger.Notice("interval %d", 1);
    // Exactly one interval later the count starts again, so "interval 2" is a first use and
    // "interval 3" a second. Had the count gone on, "interval 2" would be the third and carry the
    // note.
    fakeNow += 100;
    logger.Notice("interval %d", 2);
    logger.Notice("interval %d", 3);
    EXPECT_EQ(capture.lines, (std::vector<std::string> { "interval 0", "interval 1", "interval 2", "interval 3" }));

    // One slot: any other format takes it over and so ends the suppression of the first.
    capture.lines.clear();
    Cvar::SetValue("logs.suppression.bufferSize", "1");
    for (int i = 0; i < 5; ++i)
        logger.Notice("buffer %d", i);
    // Takes the only slot, so "buffer 5" counts as a first use and appears without the note,
    // although "buffer 3" and "buffer 4" were held back.
    logger.Notice("other");
    logger.Notice("buffer %d", 5);
    EXPECT_EQ(capture.lines, (std::vector<std::string> { "buffer 0", "buffer 1", std::string("buffer 2") + kNote, "other", "buffer 5" }));

    capture.lines.clear();
    // The count is still 3, so five delivered lines show that the switch overrides it.
    Cvar::SetValue("logs.suppression.enabled", "off");
    for (int i = 0; i < 5; ++i)
        logger.Notice("buffer %d", i);
    EXPECT_EQ(capture.lines.size(), 5u);

    // Out of range: refused, the cvar keeps its value.
    Cvar::SetValue("logs.suppression.bufferSize", "0");
    EXPECT_EQ(Cvar::GetValue("logs.suppression.bufferSize"), "1");
}

TEST_F(LogSuppression, DebugAndUnsuppressedCopiesAreNeverHeldBack)
{
    CaptureTarget capture;
    Log::Logger logger("test.suppression.never", "", Log::Level::DEBUG);
    Log::Logger free = logger.WithoutSuppression();
    Cvar::SetValue("logs.suppression.count", "1");
    // The count is 1, so a single counted message would be enough to hold back the rest. All five
    // from each logger arrive, ten lines in all.
    for (int i = 0; i < 5; ++i) {
        logger.Debug("never %d", i);
        free.Notice("never %d", i);
    }
    EXPECT_EQ(capture.lines.size(), 10u);
    // Neither counted the format: the suppressing logger's first use of it is plain.
    logger.Notice("never %d", 5);
    // With a count of 1 the first use goes out without the note and the second is already held
    // back, so only one line is added to the ten.
    logger.Notice("never %d", 6);
    EXPECT_EQ(capture.lines.size(), 11u);
    EXPECT_EQ(capture.lines.back(), "never 5");
}

TEST(LogDispatch, EarlyMessagesWaitForTheConsoleOldestFirst)
{
    // Lines logged by earlier tests may still wait in the slot or the queue and would upset the
    // counts below.
    Log::detail::ClearPending(Log::GraphicalSlot);
    (void)GraphicalTarget::TakeQueuedLines();
    for (int i = 1; i <= 600; ++i)
        Log::Dispatch(Log::Event { "line " + std::to_string(i) }, Log::kMaskGraphical);
    EXPECT_TRUE(GraphicalTarget::TakeQueuedLines().empty());

    GraphicalTarget::SetConsoleInitialized(true);
    // Making the console ready delivers nothing by itself here; this dispatch brings out the
    // waiting lines, oldest first, followed by its own.
    Log::Dispatch(Log::Event { "line 601" }, Log::kMaskGraphical);
    GraphicalTarget::SetConsoleInitialized(false);

    // The slot kept the newest 512 of the 600 it could not deliver.
    std::vector<std::string> lines = GraphicalTarget::TakeQueuedLines();
    ASSERT_EQ(lines.size(), 513u);
    EXPECT_EQ(lines.front(), "line 89");
    EXPECT_EQ(lines.back(), "line 601");
}

// At namespace scope, so that a lambda without captures can read it.
bool dropConsoleLines = false;

TEST(LogDispatch, DropSwitchTakesAndDropsConsoleLines)
{
    Log::detail::ClearPending(Log::GraphicalSlot);
    GraphicalTarget::SetDropLinesFunction([] { return dropConsoleLines; });
    dropConsoleLines = true;
    // The console is not ready, so this line would normally wait in the slot. With the switch on
    // it counts as delivered and is gone, and does not turn up ahead of "kept" later.
    Log::Dispatch(Log::Event { "dropped" }, Log::kMaskGraphical);
    dropConsoleLines = false;
    GraphicalTarget::SetConsoleInitialized(true);
    Log::Dispatch(Log::Event { "kept" }, Log::kMaskGraphical);
    GraphicalTarget::SetConsoleInitialized(false);
    GraphicalTarget::SetDropLinesFunction(nullptr);
    EXPECT_EQ(GraphicalTarget::TakeQueuedLines(), std::vector<std::string> { "kept" });
}

// The capture target gets what is sent to the terminal but not what is sent to the log file.
TEST(LogDispatch, MaskSelectsTargetsAndExitingStopsAll)
{
    CaptureTarget capture;
    Log::Dispatch(Log::Event { "to the file only" }, Log::kMaskLogFile | 8);
    Log::Dispatch(Log::Event { "to the terminal" }, Log::kMaskTty);
    // While the process counts as exiting, both a logger call and a direct dispatch to all targets
    // deliver nothing. The flag must be cleared again, or later tests would log nothing.
    Sys::detail::SetProcessExitingForTest(true);
    Log::Notice("after exit");
    Log::Dispatch(Log::Event { "after exit" }, Log::kMaskAll);
    Sys::detail::SetProcessExitingForTest(false);
    EXPECT_EQ(capture.lines, std::vector<std::string> { "to the terminal" });
}

// The terminal target writes a message and its newline in separate calls, so whole lines come out
// only if one thread at a time is inside it. Eight threads with 10000 messages each must give
// 80000 whole lines.
TEST(LogThreads, ConcurrentLoggersWriteIntactLines)
{
    constexpr int kThreads = 8;
    constexpr int kMessages = 10000;
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // A temporary file is no terminal, so the text is written without colour sequences and can be
    // matched as it stands.
    Log::detail::SetTerminalStream(stream);
    // High enough that nothing is held back, while every message still takes the table.
    Cvar::SetValue("logs.suppression.count", "1000000");

    Log::Logger logger("test.threads", "[T]");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The logger
        // is shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kMessages; ++i)
                logger.Notice("thread %d message %d of a line long enough to tear if writes interleaved", t, i);
        });
    }
    // All threads must be done before the stream is taken away and read back.
    for (std::thread& thread : threads)
        thread.join();
    Cvar::SetValue("logs.suppression.count", "10");
    Log::detail::SetTerminalStream(nullptr);

    std::rewind(stream);
    std::regex pattern("\\[T\\] thread ([0-9]+) message ([0-9]+) of a line long enough to tear if writes interleaved");
    // Holds the next message number expected from each thread. Lines of different threads may mix
    // in any order, but those of one thread must arrive in the order sent.
    std::vector<int> next(kThreads, 0);
    // The longest line has 77 characters and a newline, so one read takes a whole line.
    char buffer[256];
    int lines = 0;
    while (std::fgets(buffer, sizeof(buffer), stream)) {
        std::string line(buffer);
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\n') << line;
        line.pop_back();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        int thread = std::stoi(match[1]);
        ASSERT_EQ(std::stoi(match[2]), next[thread]++);
        ++lines;
    }
    std::fclose(stream);
    EXPECT_EQ(lines, kThreads * kMessages);
}
