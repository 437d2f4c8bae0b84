/*
 * Drives the delay commands through scripts and checks their messages, the entries they store and
 * the moment those entries fire. Time is passed in by hand: tests read a stored deadline and run a
 * frame's check just before or exactly at it, so nothing has to sleep. Commands that fire are
 * caught by a recording command once the buffer has run. The pending list is shared by the whole
 * process, so the fixture empties it around each test.
 */
#include "engine/core/cmd/Delay.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/ScriptTestSupport.h"

namespace {

using Cmd::test::RecordingCmd;
using Cmd::test::RunScript;
using Strings = std::vector<std::string>;

// These texts repeat the command's own messages and must be changed together with them.
constexpr std::string_view kPositive = "delay: the delay must be a positive integer";
constexpr std::string_view kUnit
    = "delay: optional unit suffixes are ms (millisecond), s (second), m (minute), h (hour), f (frame)";

// Clearing before the test guards against entries left by other code, and clearing afterwards
// keeps hour-long delays from outliving it.
class Delays : public testing::Test {
protected:
    void SetUp() override { RunScript("undelayAll"); }
    void TearDown() override { RunScript("undelayAll"); }

    // One frame's check at the given time, then the buffer run that follows it.
    static void Frame(int64_t now)
    {
        Cmd::ExecuteDelayedCommands(now);
        Cmd::ExecuteCommandBuffer();
    }
};

TEST_F(Delays, Usage)
{
    // The usage text is expected as one output entry despite its line breaks. "delay 500" has a
    // delay but no command, which is one argument short.
    Strings usage{"usage: delay (name) <delay>(unit) <command>\n  executes <command> after the delay,\n  no unit means a "
                  "time in millisecond,\n  unit can be ms (millisecond), s (second), m (minute), h (hour), f (frame)"};
    EXPECT_EQ(RunScript("delay"), usage);
    EXPECT_EQ(RunScript("delay 500"), usage);
    EXPECT_EQ(RunScript("undelay"),
        Strings{"usage: undelay <name> (command) — removes all commands with <name> in them.\nif (command) is "
                "specified, the removal will be limited only to delays whose commands contain (command)."});
}

TEST_F(Delays, DelayTextErrors)
{
    struct Case {
        std::string_view script;
        std::string_view message;
    };
    // The cases stop at different checks. "5x5" ends in a digit and fails as a number, while "5x",
    // "5mm" and "5sm" still end in a letter after at most one suffix is taken. After a name, the
    // delay has to begin with a digit, which rules out x5, the empty string and -5.
    const Case cases[] = {
        {"delay 0 echo", kPositive},
        {"delay 0s echo", kPositive},
        {"delay 5x5 echo", kPositive},
        {"delay 99999999999 echo", kPositive},
        // More hours than the clock's nanoseconds can hold.
        {"delay 2147483647h echo", kPositive},
        {"delay 5x echo", kUnit},
        {"delay 5mm echo", kUnit},
        {"delay 5sm echo", kUnit},
        {"delay name x5 echo", "delay: missing delay"},
        {"delay name \"\" echo", "delay: missing delay"},
        {"delay name -5 echo", "delay: missing delay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(RunScript(c.script), Strings{std::string(c.message)});
        // A refused delay must leave no entry behind.
        EXPECT_TRUE(Cmd::GetDelayedCommands().empty());
    }
}

TEST_F(Delays, UnitsAndNames)
{
    struct Case {
        std::string_view script;
        std::string_view name;
        std::string_view command;
        int64_t milliseconds; // -1 for frames
    };
    // "-5" is taken as a name because it does not start with a digit. "tag 10s" meets the minimum
    // argument count and stores an empty command. Quotes around "a b" must still be there in the
    // stored text.
    const Case cases[] = {
        {"delay 500 echo a", "", "echo a", 500},
        {"delay 500ms echo a", "", "echo a", 500},
        {"delay 2s echo \"a b\"", "", "echo \"a b\"", 2000},
        {"delay 3m echo", "", "echo", 180000},
        {"delay 1h echo", "", "echo", 3600000},
        {"delay -5 7 echo", "-5", "echo", 7},
        {"delay tag 10s", "tag", "", 10000},
        // Past the 32-bit millisecond range, kept in 64 bits.
        {"delay 600h echo", "", "echo", int64_t{600} * 3600000},
        {"delay 4f echo", "", "echo", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Removes the previous case's entry, so that the one at index 0 belongs to this case.
        RunScript("undelayAll");
        // The command reads the clock itself, so its exact deadline is unknown; readings taken
        // before and after it give the bounds.
        int64_t before = Cmd::DelayClockNow();
        EXPECT_EQ(RunScript(c.script), Strings{});
        int64_t after = Cmd::DelayClockNow();
        ASSERT_EQ(Cmd::GetDelayedCommands().size(), 1u);
        const Cmd::DelayedCommand& entry = Cmd::GetDelayedCommands()[0];
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.command, c.command);
        if (c.milliseconds < 0) {
            EXPECT_EQ(entry.inFrames, 1);
            // The 4 matches the "4f" in the table, the one frame case; running a script does not
            // advance frameCount.
            EXPECT_EQ(entry.frameTarget, Cmd::frameCount + 4);
            EXPECT_EQ(entry.deadline, 0);
            continue;
        }
        EXPECT_EQ(entry.inFrames, 0);
        EXPECT_EQ(entry.frameTarget, 0);
        // One millisecond is 1000000 nanoseconds, so "500ms" must land 500000000 after a reading
        // between the two.
        EXPECT_GE(entry.deadline, before + c.milliseconds * 1000000);
        EXPECT_LE(entry.deadline, after + c.milliseconds * 1000000);
    }
}

TEST_F(Delays, TimedDelayFiresAtItsDeadline)
{
    RecordingCmd sink("delaySink");
    RunScript("delay 2s delaySink late; delay 1 delaySink early");
    // Index 0 is the two-second entry, as entries are stored in creation order. The
    // one-millisecond entry is due long before that deadline.
    int64_t deadline = Cmd::GetDelayedCommands()[0].deadline;
    // One nanosecond early only the short delay fires; at the exact deadline the long one does,
    // since equality counts as due.
    Frame(deadline - 1);
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"delaySink", "early"}}));
    Frame(deadline);
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"delaySink", "early"}, {"delaySink", "late"}}));
    EXPECT_TRUE(Cmd::GetDelayedCommands().empty());
}

TEST_F(Delays, FrameDelaysFireAtTheNextFramesCheck)
{
    RecordingCmd sink("delaySink");
    int64_t now = Cmd::DelayClockNow();
    // Made in the frame's first buffer run: one frame fires at the next frame's check,
    // not at the check of the frame that made it.
    RunScript("delay 1f delaySink one; delay 2f delaySink two");
    // With the count at N, the targets are N+1 and N+2. The three checks count N+1, N+2 and N+3,
    // and a target must be strictly below the count, so they fire nothing, then "one", then "two".
    // The clock time plays no part and can stay the same.
    Frame(now);
    EXPECT_TRUE(sink.runs.empty());
    Frame(now);
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"delaySink", "one"}}));
    Frame(now);
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"delaySink", "one"}, {"delaySink", "two"}}));
}

TEST_F(Delays, FiredCommandsSubstituteCvarsWhenTheyRun)
{
    RecordingCmd sink("delaySink");
    Cvar::SetValue("delayTestValue", "before");
    // The entry is added directly because the delay command would escape the dollar signs. Its
    // target is the current count, so the next check fires it. Seeing "after" shows that the value
    // is read at firing and not when the entry is made.
    Cmd::AddDelayedCommand({"", "delaySink $delayTestValue$", 0, Cmd::frameCount, 1});
    Cvar::SetValue("delayTestValue", "after");
    Frame(Cmd::DelayClockNow());
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"delaySink", "after"}}));
}

TEST_F(Delays, FiredEntriesKeepListOrder)
{
    RecordingCmd sink("delaySink");
    RunScript("delay 3f delaySink a; delay 1f delaySink b; delay 1 delaySink c; delay 1f delaySink d");
    // Index 2 is the timed entry c, whose deadline sets both frames.
    int64_t later = Cmd::GetDelayedCommands()[2].deadline;
    // This check only brings the count level with the targets of b and d, and c is one nanosecond
    // short, so nothing fires.
    Frame(later - 1);
    EXPECT_TRUE(sink.runs.empty());
    Frame(later);
    // Now b, c and d are due together and run in list order, whether they wait for time or frames.
    // The entry a needs two more checks and must survive the removal around it.
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"delaySink", "b"}, {"delaySink", "c"}, {"delaySink", "d"}}));
    ASSERT_EQ(Cmd::GetDelayedCommands().size(), 1u);
    EXPECT_EQ(Cmd::GetDelayedCommands()[0].command, "delaySink a");
}

Strings PendingCommands()
{
    Strings commands;
    for (const auto& entry : Cmd::GetDelayedCommands())
        commands.push_back(entry.command);
    return commands;
}

TEST_F(Delays, UndelayFiltersByNameAndCommand)
{
    RunScript("delay 1h echo none; delay Spawn.One 1h echo a; delay spawnTwo 1h say b; delay other 1h echo a");
    // Both filters must match, ignoring case: Spawn.One goes, while spawnTwo stays because its
    // command is "say b".
    RunScript("undelay SPAWN echo");
    EXPECT_EQ(PendingCommands(), (Strings{"echo none", "say b", "echo a"}));
    // Without a command filter, the name alone is enough to remove spawnTwo.
    RunScript("undelay spawn");
    EXPECT_EQ(PendingCommands(), (Strings{"echo none", "echo a"}));
    RunScript("undelay nomatch");
    EXPECT_EQ(PendingCommands(), (Strings{"echo none", "echo a"}));
    // Only an empty name reaches the unnamed entry.
    RunScript("undelay \"\" none");
    // The empty name also matches "other", but the command filter "none" limits the removal to the
    // unnamed entry.
    EXPECT_EQ(PendingCommands(), (Strings{"echo a"}));
    RunScript("delay 1h echo x; undelayAll");
    EXPECT_TRUE(Cmd::GetDelayedCommands().empty());
}

TEST_F(Delays, CompletesPendingNames)
{
    RunScript("delay spawn 1h echo; delay Spawn 1h echo; delay other 1h echo; delay 1h echo");
    // Names that differ only in case are both offered, in their stored spelling and in list order.
    // The unnamed entry does not begin with "sp" and is left out.
    EXPECT_EQ(Cmd::CompleteArgument(Cmd::Args("delay sp"), 1), (Cmd::CompletionList{{"spawn", ""}, {"Spawn", ""}}));
    EXPECT_EQ(Cmd::CompleteArgument(Cmd::Args("undelay o"), 1), (Cmd::CompletionList{{"other", ""}}));
}

} // namespace
