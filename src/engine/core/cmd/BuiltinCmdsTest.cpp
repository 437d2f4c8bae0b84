/*
 * Runs the built-in commands as script text and compares the printed lines, the cvars written and
 * the commands that reached a RecordingCmd. Most commands are covered by a table whose rows hold a
 * starting value, a script and the expected result. Cvars are process-wide, so each row sets its
 * own starting value instead of relying on the row before. Separate tests cover what a table
 * cannot: recursion limits, the order of execution, completion and the listings.
 */
#include "engine/core/cmd/BuiltinCmds.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cmd/Nesting.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/ScriptTestSupport.h"

namespace {

using Cmd::test::RecordingCmd;
using Cmd::test::RunScript;
using Strings = std::vector<std::string>;

TEST(EchoCmd, PrintsArgumentsEachFollowedByABlank)
{
    EXPECT_EQ(RunScript("echo a b"), Strings{"a b "});
    EXPECT_EQ(RunScript("echo \"x  y\""), Strings{"x  y "});
    EXPECT_EQ(RunScript("echo"), Strings{""});
}

TEST(VstrCmd, RunsTheValueWithCvarReferences)
{
    RecordingCmd sink("builtinSink");
    Cvar::SetValue("vstrTestArg", "seen");
    Cvar::SetValue("vstrTestScript", "builtinSink $vstrTestArg$; builtinSink two");
    // The order shows that the value of the variable runs as a whole before the command waiting
    // behind vstr.
    EXPECT_EQ(RunScript("vstr vstrTestScript; builtinSink after"), Strings{});
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"builtinSink", "seen"}, {"builtinSink", "two"}, {"builtinSink", "after"}}));
    EXPECT_EQ(RunScript("vstr"), Strings{"usage: vstr <variablename> — executes a variable command"});
    EXPECT_EQ(RunScript("vstr a b"), Strings{"usage: vstr <variablename> — executes a variable command"});
}

// Counts its runs; at a count no bounded chain reaches it ends the loop of the test below,
// so that an unbounded one fails instead of running for ever.
class LoopBreaker : public Cmd::test::RecordingCmd {
public:
    LoopBreaker()
        : RecordingCmd("vstrLoopSink")
    {
    }
    void Run(const Cmd::Args& args) const override
    {
        RecordingCmd::Run(args);
        // Emptying the cvar gives the next vstr nothing to run, so the chain ends. The test then
        // fails on the number of runs.
        if (runs.size() == 100000)
            Cvar::SetValue("vstrLoop", "");
    }
};

TEST(VstrCmd, SelfRecursionIsBounded)
{
    LoopBreaker sink;
    Cvar::SetValue("vstrLoop", "vstrLoopSink; vstr vstrLoop");
    EXPECT_EQ(RunScript("vstr vstrLoop; vstrLoopSink after"), Strings{"recursive vstr call at variable vstrLoop"});
    // One sink run for each allowed level, plus the "after" that stands outside the chain and must
    // still run.
    ASSERT_EQ(sink.runs.size(), static_cast<size_t>(Cmd::kMaxNestingDepth) + 1);
    EXPECT_EQ(sink.runs.back(), (Strings{"vstrLoopSink", "after"}));
    // The next chain starts afresh.
    Cvar::SetValue("vstrLoop", "vstrLoopSink again");
    EXPECT_EQ(RunScript("vstr vstrLoop"), Strings{});
    EXPECT_EQ(sink.runs.back(), (Strings{"vstrLoopSink", "again"}));
}

TEST(ConcatCmd, JoinsValues)
{
    Cvar::SetValue("concatA", "ab");
    Cvar::SetValue("concatB", "c d");
    // concatUnknown is never set; it must add nothing and not stop the command.
    RunScript("concat concatOut concatA concatUnknown concatB");
    EXPECT_EQ(Cvar::GetValue("concatOut"), "abc d");
    EXPECT_EQ(RunScript("concat concatOut"),
        Strings{"usage: concat <variableToSet> <variable1> … <variableN> — concatenates variable1 to variableN and "
                "sets the result to variableToSet"});
}

// The complete output of a math command with bad syntax; a row expecting it also proves that no
// other message came first.
const Strings kMathUsage{
    "usage: math <variableToSet> = <number> <operator> <number>",
    "usage: math <variableToSet> <operator> <number>",
    "usage: math <variableToSet> (++|--)",
    "valid operators: + - × * ÷ /",
};

TEST(MathCmd, Table)
{
    struct Case {
        std::string_view before;
        std::string_view script;
        std::string_view after;
        Strings printed;
    };
    // Rows that print something expect m unchanged, so a failed command may not write its target.
    // "junk" and the empty value count as 0 for ++. The row with "anything" shows that the word in
    // the place of = is ignored, and the one with 1e6 shows the six-digit output format.
    const Case cases[] = {
        {"", "math m ++", "1", {}},
        {"junk", "math m ++", "1", {}},
        {"2.5", "math m --", "1.5", {}},
        {"4", "math m + 1", "5", {}},
        {"4", "math m - 10", "-6", {}},
        {"4", "math m * 2.5", "10", {}},
        {"4", "math m × 3", "12", {}},
        {"1", "math m / 3", "0.333333", {}},
        {"9", "math m ÷ 3", "3", {}},
        {"", "math m = 2 - 3", "-1", {}},
        {"", "math m anything 2 * 3", "6", {}},
        {"", "math m = 1e6 * 1000", "1e+09", {}},
        {"", "math m = \"  7x\" + 1", "8", {}},
        {"4", "math m / 0", "4", {"Error: Cannot divide by 0!"}},
        {"4", "math m = 1 / 0.0", "4", {"Error: Cannot divide by 0!"}},
        {"4", "math m + 1e40", "4", {"Invalid number format: 1e40"}},
        {"4", "math m + x", "4", {"Invalid number format: x"}},
        {"4", "math m = a + b", "4", {"Invalid number format: a", "Invalid number format: b"}},
        {"4", "math m ^ 2", "4", kMathUsage},
        {"4", "math m = 1 % 2", "4", kMathUsage},
        {"4", "math m +", "4", kMathUsage},
        {"4", "math", "4", kMathUsage},
        {"4", "math m 1 2 3", "4", kMathUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Cvar::SetValue("m", std::string(c.before));
        // One comparison covers success and failure: rows that should work expect no output at
        // all.
        EXPECT_EQ(RunScript(c.script), c.printed);
        EXPECT_EQ(Cvar::GetValue("m"), c.after);
    }
}

const Strings kIfUsage{
    "usage: if if <number|string> <relation> <number|string> <cmdthen> (<cmdelse>) — compares two numbers or two "
    "strings and executes <cmdthen> if true, <cmdelse> if false\n",
    "-- commands are cvar names unless prefixed with / or \\",
};

TEST(IfCmd, Table)
{
    RecordingCmd sink("builtinSink");
    // The rows name these cvars as branches. The two rows that give a command directly mark it
    // with a slash or a backslash.
    Cvar::SetValue("ifThen", "builtinSink then");
    Cvar::SetValue("ifElse", "builtinSink else");
    struct Case {
        std::string_view script;
        std::string_view ran; // "then", "else" or "" for nothing
        Strings printed;
    };
    // The doubled backslash is escaped twice, once for C++ and once for the quoted script
    // argument, so the command receives a single one. 99999999999 does not fit an int and must be
    // refused, not cut down.
    const Case cases[] = {
        {"if 3 > 2 ifThen ifElse", "then", {}},
        {"if 3 < 2 ifThen ifElse", "else", {}},
        {"if 3 < 2 ifThen", "", {}},
        {"if 2 = 2 ifThen", "then", {}},
        {"if 2 == 2 ifThen", "then", {}},
        {"if -2 != 2 ifThen", "then", {}},
        {"if -2 ≠ 2 ifThen", "then", {}},
        {"if 2 <= 2 ifThen", "then", {}},
        {"if 2 ≤ 1 ifThen ifElse", "else", {}},
        {"if 2 >= 3 ifThen ifElse", "else", {}},
        {"if 3 ≥ 3 ifThen", "then", {}},
        {"if a in abc ifThen", "then", {}},
        {"if d !in abc ifThen", "then", {}},
        {"if abc in a ifThen ifElse", "else", {}},
        {"if x eq x ifThen", "then", {}},
        {"if x ne X ifThen", "then", {}},
        {"if 1 eq 01 ifThen ifElse", "else", {}},
        {"if 1 = 1 \"/builtinSink then\"", "then", {}},
        {"if 1 = 2 ifThen \"\\\\builtinSink else\"", "else", {}},
        {"if 1 = x ifThen", "", kIfUsage},
        {"if 99999999999 = 1 ifThen", "", kIfUsage},
        {"if a ~ b ifThen", "", kIfUsage},
        {"if 1 = 1", "", kIfUsage},
        {"if 1 = 1 a b c", "", kIfUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The sink lives through the whole table, so the runs of the previous row have to go
        // first.
        sink.runs.clear();
        EXPECT_EQ(RunScript(c.script), c.printed);
        if (c.ran.empty())
            EXPECT_TRUE(sink.runs.empty());
        else
            EXPECT_EQ(sink.runs, (std::vector<Strings>{{"builtinSink", std::string(c.ran)}}));
    }

    // Both sides are numbers here, so the command gets as far as the relation and names the valid
    // ones before the usage. The row with "a ~ b" fails earlier and prints only the usage.
    Strings relation = RunScript("if 1 ~ 2 ifThen");
    Strings expected{"invalid relation operator in if command. valid relation operators are = != ≠ < > ≥ >= ≤ <= eq ne "
                     "in !in"};
    expected.insert(expected.end(), kIfUsage.begin(), kIfUsage.end());
    EXPECT_EQ(relation, expected);
}

TEST(IfCmd, BranchRunsBeforeTheRestOfTheBuffer)
{
    RecordingCmd sink("builtinSink");
    // The quotes make both commands one branch. If the branch were queued at the end of the
    // buffer, c would run first.
    RunScript("if 1 = 1 \"/builtinSink a; builtinSink b\"; builtinSink c");
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"builtinSink", "a"}, {"builtinSink", "b"}, {"builtinSink", "c"}}));
}

TEST(ToggleCmd, Table)
{
    struct Case {
        std::string_view before;
        std::string_view script;
        std::string_view after;
    };
    // The zz rows hold a value outside the list and expect the first entry in both directions. A
    // list of one entry leads back to itself. Rows without a list use the boolean form, where "2"
    // is not a boolean and so becomes 1.
    const Case cases[] = {
        {"a", "toggle t a b c", "b"},
        {"b", "toggle t a b c", "c"},
        {"c", "toggle t a b c", "a"},
        {"a", "toggle - t a b c", "c"},
        {"c", "toggle - t a b c", "b"},
        {"b", "toggle + t a b c", "c"},
        {"zz", "toggle t a b c", "a"},
        {"zz", "toggle - t a b c", "a"},
        {"on", "toggle t", "0"},
        {"0", "toggle t", "1"},
        {"disable", "toggle t", "1"},
        {"yes", "toggle t", "0"},
        {"2", "toggle t", "1"},
        {"", "toggle t", "1"},
        {"x", "toggle t x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " / " << c.script);
        Cvar::SetValue("t", std::string(c.before));
        EXPECT_EQ(RunScript(c.script), Strings{});
        EXPECT_EQ(Cvar::GetValue("t"), c.after);
    }
    // These stay outside the table, whose rows all expect no output.
    EXPECT_EQ(RunScript("toggle"), Strings{"usage: toggle [+|-] <variable> [<value>…]"});
    EXPECT_EQ(RunScript("toggle -"), Strings{"usage: toggle [+|-] <variable> [<value>…]"});
}

TEST(CycleCmd, Table)
{
    struct Case {
        std::string_view before;
        std::string_view script;
        std::string_view after;
    };
    // Rows with the start above the end count down. A step of 10 in a range of 2 and an unreadable
    // step both act as 1, whereas 0 is taken as given and leaves the value alone.
    const Case cases[] = {
        {"1", "cycle c 1 5", "2"},
        {"5", "cycle c 1 5", "1"},
        {"5", "cycle c 1 5 1", "1"},
        {"4", "cycle c 1 5 2", "1"},
        {"1", "cycle c 5 1", "5"},
        {"3", "cycle c 5 1", "2"},
        {"2", "cycle c 5 1 3", "4"},
        {"1", "cycle c 1 3 10", "2"},
        {"1", "cycle c 1 5 x", "2"},
        {"3", "cycle c 1 5 0", "3"},
        {"3", "cycle c 1 5 -1", "2"},
        // Next to the ends of the int range the sums must not wrap.
        {"2147483647", "cycle c 0 2147483647", "0"},
        {"-2147483648", "cycle c 0 -2147483648", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " / " << c.script);
        Cvar::SetValue("c", std::string(c.before));
        EXPECT_EQ(RunScript(c.script), Strings{});
        EXPECT_EQ(Cvar::GetValue("c"), c.after);
    }
    const std::string usage = "usage: cycle <variable> <start> <end> [<step>]";
    // A variable that holds no integer is refused and keeps its text.
    Cvar::SetValue("c", "x");
    EXPECT_EQ(RunScript("cycle c 1 5"), Strings{usage});
    EXPECT_EQ(Cvar::GetValue("c"), "x");
    // Back to a number, so that the failures below come from the arguments alone.
    Cvar::SetValue("c", "1");
    EXPECT_EQ(RunScript("cycle c 1"), Strings{usage});
    EXPECT_EQ(RunScript("cycle c a 5"), Strings{usage});
    EXPECT_EQ(RunScript("cycle c 1 5 1 1"), Strings{usage});
}

TEST(RandomCmd, StaysBelowTheExclusiveMaximum)
{
    const std::string usage = "usage: random <variableToSet> <minNumber> <maxNumber> — sets a variable to a random "
                              "integer between minNumber and maxNumber";
    for (unsigned seed = 1; seed < 50; ++seed) {
        // A fixed seed for each pass makes a failure repeatable with the same C library.
        std::srand(seed);
        // From 1 up to but not including 2 leaves 1 as the only possible result.
        RunScript("random r 1 2");
        EXPECT_EQ(Cvar::GetValue("r"), "1");
        RunScript("random r -3 3");
        int value = std::atoi(Cvar::GetValue("r").c_str());
        EXPECT_GE(value, -3);
        EXPECT_LT(value, 3);
    }
    // An empty range, where minimum and maximum are equal, is an error just like a reversed one.
    EXPECT_EQ(RunScript("random r 2 2"), Strings{usage});
    EXPECT_EQ(RunScript("random r 3 2"), Strings{usage});
    EXPECT_EQ(RunScript("random r 1 x"), Strings{usage});
    EXPECT_EQ(RunScript("random r 1"), Strings{usage});
}

TEST(RandomCmd, FullIntRangeReachesBothHalves)
{
    // The range is wider than rand() can give in one draw, and wider than an int.
    bool sawNegative = false;
    bool sawHigh = false;
    for (unsigned seed = 1; seed < 200; ++seed) {
        std::srand(seed);
        RunScript("random r -2147483648 2147483647");
        // Read as long long, so that a result outside the int range would be caught by the limits
        // below.
        long long value = std::atoll(Cvar::GetValue("r").c_str());
        ASSERT_LT(value, 2147483647LL);
        ASSERT_GE(value, -2147483648LL);
        sawNegative |= value < 0;
        // A single 31-bit draw added to the minimum gets no further than -1, so a value above 2 to
        // the power of 30 proves that the second draw takes part.
        sawHigh |= value > 1073741824LL;
    }
    EXPECT_TRUE(sawNegative);
    EXPECT_TRUE(sawHigh);
}

TEST(BuiltinCompletion, CvarNamesWhereTheCommandTakesThem)
{
    Cvar::SetValue("complTestAlpha", "1");
    Cvar::SetValue("complTestBeta", "1");
    struct Case {
        std::string_view line;
        int argument;
        bool offersCvars;
    };
    // The argument index counts from the command name as 0. math offers cvars for its target but
    // not for operands, and if offers them for the two branches but not for the compared values.
    const Case cases[] = {
        {"vstr complTest", 1, true},
        {"concat x complTest", 2, true},
        {"math complTest", 1, true},
        {"math x = complTest", 3, false},
        {"if 1 = 1 complTest", 4, true},
        {"if 1 = 1 x complTest", 5, true},
        {"if complTest", 1, false},
        {"toggle - complTest", 2, true},
        {"cycle complTest", 1, true},
        {"random complTest", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Strings names;
        for (const auto& candidate : Cmd::CompleteArgument(Cmd::Args(c.line), c.argument))
            names.push_back(candidate.first);
        // The names are compared unsorted, so the cvar registry has to return them in alphabetical
        // order.
        EXPECT_EQ(names, c.offersCvars ? (Strings{"complTestAlpha", "complTestBeta"}) : Strings{});
    }
    Cmd::CompletionList commands = Cmd::CompleteArgument(Cmd::Args("listCmds undelayA"), 1);
    // Unlike the rows above, this compares whole candidates: command names come with their
    // description.
    EXPECT_EQ(commands, (Cmd::CompletionList{{"undelayAll", "removes all the pending /delay commands"}}));
}

float FixedFrameRate()
{
    return 59.94f;
}

TEST(ShowFPSCommand, PrintsTheMeasuredRate)
{
    // This has to come before a source is installed, as it checks the default rate.
    EXPECT_EQ(RunScript("showfps"), Strings{"FPS: 0.0"});
    Cmd::SetFrameRateSource(FixedFrameRate);
    // One decimal is printed, so 59.94 becomes 59.9.
    EXPECT_EQ(RunScript("showfps"), Strings{"FPS: 59.9"});
    // The source is process-wide; null brings back the default for later tests.
    Cmd::SetFrameRateSource(nullptr);
}

// A command that does nothing and exists only to be listed. It is registered for exactly its own
// lifetime, so the command map never points to a destroyed object, and its description shows the
// flags as a number for the expected lines.
class CategoryCmd : public Cmd::CmdBase {
public:
    CategoryCmd(std::string name, uint32_t flags)
        : CmdBase(flags)
        , m_name(std::move(name))
    {
        Cmd::AddCommand(m_name, *this, "category " + std::to_string(flags));
    }
    ~CategoryCmd() override { Cmd::RemoveCommand(m_name); }
    void Run(const Cmd::Args&) const override { }

private:
    std::string m_name;
};

TEST(ListCmdsCmd, FiltersByCategoryAndPrefix)
{
    CategoryCmd sgameCmd("zzListSgame", Cmd::SGAME);
    CategoryCmd cvar("zzListCvar", Cmd::CVAR);
    CategoryCmd alias("zzListAlias", Cmd::ALIAS);
    CategoryCmd system("zzListSystemLonger", Cmd::SYSTEM);
    CategoryCmd old("zzListOld", Cmd::OLD_STYLE);

    // The prefix is in capitals to show that case is ignored. The cvar and the alias are missing
    // from the result, and zzListSystemLonger with its 18 characters sets the column width.
    Strings all = RunScript("listCmds ZZLIST");
    // The map has no promised order, so the entries are sorted and the count stays at the end.
    std::sort(all.begin(), all.end() - 1);
    EXPECT_EQ(all, (Strings{"  zzListOld          category 2147483648", "  zzListSgame        category 64",
                        "  zzListSystemLonger category 8", "3 commands"}));
    EXPECT_EQ(RunScript("listSGameCmds zz"), (Strings{"  zzListSgame category 64", "1 commands"}));
    // A listing command carries the category it lists, so it lists itself.
    Strings sgame = RunScript("listSGameCmds");
    std::sort(sgame.begin(), sgame.end() - 1);
    EXPECT_EQ(sgame,
        (Strings{"  listSGameCmds lists all the server-side game commands", "  zzListSgame   category 64", "2 commands"}));
    EXPECT_EQ(RunScript("listOldStyleCmds zz"), (Strings{"  zzListOld category 2147483648", "1 commands"}));
    EXPECT_EQ(RunScript("listAudioCmds zz"), (Strings{"0 commands"}));

    Strings base = RunScript("listBaseCmds");
    auto has = [&](std::string_view name) {
        // A name starts at position 2, behind the two blanks of indentation. The blank at the end
        // of "echo " makes sure that the whole name matches and not just the start of a longer
        // one.
        return std::any_of(base.begin(), base.end(), [&](const std::string& line) { return line.find(name) == 2; });
    };
    EXPECT_TRUE(has("echo "));
    EXPECT_TRUE(has("listSystemCmds "));
    // showfps has no category flags, so neither this list nor the full one below contains it.
    EXPECT_FALSE(has("showfps"));
    EXPECT_FALSE(has("zzList"));
    Strings everything = RunScript("listCmds");
    EXPECT_TRUE(std::none_of(everything.begin(), everything.end(), [](const std::string& line) {
        return line.find("showfps") != std::string::npos;
    }));
}

} // namespace
