/*
 * Checks alias, unalias, clearAliases and listAliases by running script text and comparing the
 * printed lines, while RecordingCmd objects note which commands really ran and with what
 * arguments. Aliases live in process-wide tables, so the fixture empties them before and after
 * each test. Several tests also look into the command map, the alias map or the changed flags,
 * which the printed lines would not show.
 */
#include "engine/core/cmd/Alias.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/ScriptTestSupport.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using Cmd::test::RecordingCmd;
using Cmd::test::RunScript;
using Strings = std::vector<std::string>;

class Aliases : public testing::Test {
protected:
    void SetUp() override { RunScript("clearAliases"); }
    void TearDown() override { RunScript("clearAliases"); }
};

TEST_F(Aliases, CreateViewAndRun)
{
    RecordingCmd sink("aliasSink");
    EXPECT_EQ(RunScript("alias greet aliasSink hello"), Strings{});
    EXPECT_EQ(RunScript("alias greet"), Strings{"greet ⇒ aliasSink hello"});
    // The lookup ignores case, but the line shows the name as typed: GREET is printed for an alias
    // created as greet.
    EXPECT_EQ(RunScript("alias GREET"), Strings{"GREET ⇒ aliasSink hello"});
    EXPECT_EQ(RunScript("alias nothing"), Strings{"Alias nothing does not exist"});
    RunScript("GreeT");
    ASSERT_EQ(sink.runs.size(), 1u);
    EXPECT_EQ(sink.runs[0], (Strings{"aliasSink", "hello"}));
    EXPECT_EQ(Cmd::GetCommandMap().find("greet")->second.description, "a user-defined alias command");
}

TEST_F(Aliases, NewAliasMarksTheConfigurationChanged)
{
    constexpr uint32_t kArchiveBits = Cvar::Archive | Cvar::UserArchive;
    Cvar::ClearChangedFlags(kArchiveBits);
    RunScript("alias marker echo a");
    EXPECT_EQ(Cvar::ChangedFlags() & kArchiveBits, kArchiveBits);
    Cvar::ClearChangedFlags(kArchiveBits);
    // None of these adds an alias: marker exists already and only gets a new text, echo belongs to
    // a builtin, and a+b is not a valid name. The flags cleared just before must therefore stay
    // clear.
    RunScript("alias marker echo b; alias echo x; alias a+b x");
    EXPECT_EQ(Cvar::ChangedFlags() & kArchiveBits, 0u);
}

TEST_F(Aliases, UsageLines)
{
    EXPECT_EQ(RunScript("alias"),
        (Strings{"usage: alias <name> — view an alias", "usage: alias <name> <exec> — create an alias"}));
    EXPECT_EQ(RunScript("unalias"), Strings{"usage: unalias <name> — delete an alias"});
    EXPECT_EQ(RunScript("unalias a b"), Strings{"usage: unalias <name> — delete an alias"});
}

TEST_F(Aliases, ArgumentsAreAppendedEscaped)
{
    RecordingCmd sink("aliasSink");
    RunScript("alias pass aliasSink first");
    // Pasted unescaped, the last argument would act as a cvar reference and a command separator;
    // it must reach the sink as the plain text $x$;d.
    RunScript("pass a \"b c\" \"$x$;d\"");
    RunScript("pass");
    ASSERT_EQ(sink.runs.size(), 2u);
    EXPECT_EQ(sink.runs[0], (Strings{"aliasSink", "first", "a", "b c", "$x$;d"}));
    EXPECT_EQ(sink.runs[1], (Strings{"aliasSink", "first"}));
}

TEST_F(Aliases, QuotedSemicolonsBecomeSeveralCommands)
{
    RecordingCmd sink("aliasSink");
    // The quotes keep the semicolon inside the alias text. Without them the alias would end at
    // "aliasSink 1" and the second command would run at definition time.
    RunScript("alias two \"aliasSink 1; aliasSink 2\"");
    RunScript("two");
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"aliasSink", "1"}, {"aliasSink", "2"}}));
}

TEST_F(Aliases, RedefiningReplacesTheText)
{
    RecordingCmd sink("aliasSink");
    std::string log = CapturedLog([] {
        RunScript("alias re aliasSink old");
        RunScript("alias RE aliasSink new");
    });
    EXPECT_EQ(log.find("already defined"), std::string::npos) << log;
    RunScript("re");
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"aliasSink", "new"}}));
}

TEST_F(Aliases, RefusedNames)
{
    RecordingCmd builtin("aliasBuiltin");
    EXPECT_EQ(RunScript("alias aliasBuiltin echo x"), Strings{"Can't override a builtin function with an alias"});
    EXPECT_EQ(RunScript("alias ALIASBUILTIN echo x"), Strings{"Can't override a builtin function with an alias"});
    EXPECT_EQ(RunScript("alias echo echo x"), Strings{"Can't override a builtin function with an alias"});
    EXPECT_EQ(RunScript("alias a+b echo x"), Strings{"Invalid alias name 'a+b'"});
    // The refused definitions must leave the builtin in place, so the sink sees this one call and
    // nothing else.
    RunScript("aliasBuiltin 1");
    EXPECT_EQ(builtin.runs, (std::vector<Strings>{{"aliasBuiltin", "1"}}));
    EXPECT_FALSE(Cmd::GetAliasMap().contains("a+b"));
}

// RecordUnhandled carries no state of its own, so it stores its calls here. The vector outlives a
// test and has to be cleared before use.
std::vector<Strings> unhandled;
void RecordUnhandled(const Cmd::Args& args)
{
    unhandled.push_back(args.ArgVector());
}

TEST_F(Aliases, ClearingLeavesTheNameToTheApplication)
{
    RecordingCmd sink("aliasSink");
    RecordingCmd other("aliasOther");
    RunScript("alias one aliasSink 1; alias two aliasSink 2");
    RunScript("clearAliases ignored arguments");
    EXPECT_TRUE(Cmd::GetAliasMap().empty());
    EXPECT_FALSE(Cmd::CommandExists("one"));
    EXPECT_TRUE(Cmd::CommandExists("aliasOther"));

    unhandled.clear();
    Cmd::SetUnhandledCommandHandler(RecordUnhandled);
    RunScript("one x");
    // Reset at once, or later tests would send their unknown commands to RecordUnhandled.
    Cmd::SetUnhandledCommandHandler(nullptr);
    EXPECT_EQ(unhandled, (std::vector<Strings>{{"one", "x"}}));
    EXPECT_TRUE(sink.runs.empty());

    RunScript("alias one aliasSink again; one");
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"aliasSink", "again"}}));
}

TEST_F(Aliases, UnaliasRemovesOneAndIgnoresUnknownNames)
{
    RunScript("alias keep echo k; alias drop echo d");
    EXPECT_EQ(RunScript("unalias DROP"), Strings{});
    EXPECT_EQ(RunScript("unalias neverDefined"), Strings{});
    EXPECT_FALSE(Cmd::CommandExists("drop"));
    EXPECT_TRUE(Cmd::CommandExists("keep"));
    EXPECT_EQ(RunScript("alias drop"), Strings{"Alias drop does not exist"});
}

TEST_F(Aliases, ListingFiltersBySubstringIgnoringCase)
{
    RunScript("alias myJump echo j; alias crouch echo c; alias superjumper echo s");
    // The longest match, superjumper with 11 characters, sets the column width, so the 6
    // characters of myJump are padded with 5 blanks.
    Strings listed = RunScript("listAliases JUMP");
    ASSERT_EQ(listed.size(), 3u);
    // The table has no fixed order, so the entries are sorted; the last line is left out because
    // it holds the count.
    std::sort(listed.begin(), listed.end() - 1);
    EXPECT_EQ(listed[0], "  myJump      ⇒ echo j");
    EXPECT_EQ(listed[1], "  superjumper ⇒ echo s");
    EXPECT_EQ(listed[2], "2 aliases");
    EXPECT_EQ(RunScript("listAliases").back(), "3 aliases");
    EXPECT_EQ(RunScript("listAliases zzz"), Strings{"0 aliases"});
}

TEST_F(Aliases, SelfRecursionIsBounded)
{
    RecordingCmd sink("aliasSink");
    RunScript("alias loop \"aliasSink; loop\"");
    Strings printed = RunScript("loop; aliasSink after");
    EXPECT_EQ(printed, Strings{"recursive alias call at alias loop"});
    // Each level runs the sink once before it calls loop again, which gives kMaxAliasDepth runs.
    // The extra one is "aliasSink after", which is not part of the chain and must survive its end.
    ASSERT_EQ(sink.runs.size(), static_cast<size_t>(Cmd::kMaxAliasDepth) + 1);
    EXPECT_EQ(sink.runs.back(), (Strings{"aliasSink", "after"}));
}

TEST_F(Aliases, MutualAndBranchingRecursionIsBounded)
{
    // Each run of ping queues two more: without a bound the buffer would never drain.
    RunScript("alias ping \"pong; pong\"; alias pong \"ping\"");
    Strings printed = RunScript("ping");
    // Many branches are still queued when the bound is reached, yet the whole chain may print just
    // one message.
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed[0] == "recursive alias call at alias ping" || printed[0] == "recursive alias call at alias pong")
        << printed[0];
    // The next chain starts afresh.
    RecordingCmd sink("aliasSink");
    RunScript("alias fine aliasSink ok");
    EXPECT_EQ(RunScript("fine"), Strings{});
    EXPECT_EQ(sink.runs.size(), 1u);
}

TEST_F(Aliases, NestingBelowTheBoundRuns)
{
    RecordingCmd sink("aliasSink");
    std::string script;
    // nest0 to nest49 each call the next and nest50 calls the sink: a chain of 51 alias runs that
    // the bound has to allow.
    for (int i = 0; i < 50; ++i)
        script += "alias nest" + std::to_string(i) + " nest" + std::to_string(i + 1) + ";";
    script += "alias nest50 aliasSink deep";
    RunScript(script);
    EXPECT_EQ(RunScript("nest0"), Strings{});
    EXPECT_EQ(sink.runs, (std::vector<Strings>{{"aliasSink", "deep"}}));
}

TEST_F(Aliases, ProxyWithoutAliasReports)
{
    Cmd::AliasProxy proxy;
    Cmd::test::CapturingEnvironment env;
    // Registering the proxy by hand gives a command whose name has no alias record. It must be
    // removed before proxy goes out of scope, since the command map points to it.
    Cmd::AddCommand("ghost", proxy, "");
    Cmd::ExecuteCommand("ghost", false, &env);
    Cmd::RemoveCommand("ghost");
    EXPECT_EQ(env.printed, Strings{"alias ghost doesn't exist"});
}

TEST_F(Aliases, Completion)
{
    RunScript("alias jumpHigh echo; alias jumpLow echo; alias other echo");
    Cmd::CompletionList names = Cmd::CompleteArgument(Cmd::Args("alias JUMP"), 1);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Cmd::CompletionList{{"jumpHigh", ""}, {"jumpLow", ""}}));
    EXPECT_EQ(Cmd::CompleteArgument(Cmd::Args("unalias oth"), 1), (Cmd::CompletionList{{"other", ""}}));
    // The text of the alias completes like a command line: argument 2 is a command name.
    Cmd::CompletionList commands = Cmd::CompleteArgument(Cmd::Args("alias x unalia"), 2);
    EXPECT_EQ(commands, (Cmd::CompletionList{{"unalias", "deletes an alias"}}));
    // Completion is passed on to the command inside the alias text: argument 3 of this line is
    // argument 1 of unalias, which offers alias names.
    EXPECT_EQ(Cmd::CompleteArgument(Cmd::Args("alias x unalias oth"), 3), (Cmd::CompletionList{{"other", ""}}));
}

} // namespace
