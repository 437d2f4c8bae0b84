/*
 * Covers command registration, execution through the buffer, completion and the masking of secrets
 * in logs. Small command objects register themselves and record or perform what each test needs,
 * and a capturing environment stands in where output matters. The registry, the buffer and the
 * unhandled-command handler are shared by the whole process, so a test has to drain or restore
 * what it changes.
 */
#include "engine/core/cmd/CmdRegistry.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using Cmd::test::CapturingEnvironment;
using Cmd::test::RecordingCmd;
using Strings = std::vector<std::string>;

TEST(CmdNames, Rules)
{
    // Empty text and a lone "+" count as valid. A sign is accepted once and only in front, and "é"
    // fails because its bytes lie outside ASCII.
    const std::pair<std::string_view, bool> cases[] = {
        {"+left", true}, {"-left", true}, {"", true}, {"+", true}, {"a.b_C9", true},
        {"a+b", false}, {"++a", false}, {"+-a", false}, {"a b", false}, {"a$", false}, {"é", false},
    };
    for (const auto& [name, valid] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Cmd::IsValidCmdName(name), valid);
    }
    EXPECT_TRUE(Cmd::IsValidCvarName("r_gamma.x"));
    EXPECT_FALSE(Cmd::IsValidCvarName("+left"));
}

TEST(CmdRegistry, InvalidNameIsRefused)
{
    // The optional delays construction, and with it the registration, until the log is being
    // captured.
    std::optional<RecordingCmd> cmd;
    std::string log = CapturedLog([&] { cmd.emplace("a+b"); });
    EXPECT_NE(log.find("Cmd::AddCommand: Invalid command name 'a+b'"), std::string::npos) << log;
    EXPECT_FALSE(Cmd::CommandExists("a+b"));
}

TEST(CmdRegistry, NamesIgnoreCase)
{
    RecordingCmd first("foo");
    {
        // The second object lives only in this block, so the run after it also shows that its end
        // leaves the first registration in place.
        std::optional<RecordingCmd> second;
        std::string log = CapturedLog([&] { second.emplace("Foo"); });
        EXPECT_NE(log.find("Cmd::AddCommand: Foo already defined"), std::string::npos) << log;
        Cmd::ExecuteCommand("FOO 1");
        EXPECT_TRUE(second->runs.empty());
    }
    Cmd::ExecuteCommand("fOo 2");
    ASSERT_EQ(first.runs.size(), 2u);
    EXPECT_EQ(first.runs[0], (Strings{"FOO", "1"}));
    EXPECT_EQ(first.runs[1], (Strings{"fOo", "2"}));
    // The key keeps the spelling of the first registration, whatever spelling finds it.
    EXPECT_EQ(Cmd::GetCommandMap().find("FOO")->first, "foo");
}

TEST(CmdRegistry, PlusCommandRuns)
{
    RecordingCmd plus("+testLeft");
    // The sign is part of the registered name, and case is ignored behind it too.
    Cmd::ExecuteCommand("+TESTLEFT 12");
    ASSERT_EQ(plus.runs.size(), 1u);
    EXPECT_EQ(plus.runs[0], (Strings{"+TESTLEFT", "12"}));
}

// At file level because the handler is a plain function pointer and cannot capture.
std::vector<Strings> unhandled;
void RecordUnhandled(const Cmd::Args& args)
{
    unhandled.push_back(args.ArgVector());
}

TEST(CmdRegistry, UnknownCommandReachesApplication)
{
    unhandled.clear();
    Cmd::SetUnhandledCommandHandler(RecordUnhandled);
    Cmd::ExecuteCommand("noSuchCommand \"a b\" c");
    // Blank text holds no command, so the handler must see just the one call above.
    Cmd::ExecuteCommand("   ");
    // Back to the built-in report, which the log check below relies on; a handler left installed
    // would also affect later tests.
    Cmd::SetUnhandledCommandHandler(nullptr);
    ASSERT_EQ(unhandled.size(), 1u);
    EXPECT_EQ(unhandled[0], (Strings{"noSuchCommand", "a b", "c"}));

    std::string log = CapturedLog([] { Cmd::ExecuteCommand("noSuchCommand"); });
    EXPECT_NE(log.find("Unknown command 'noSuchCommand'"), std::string::npos) << log;
}

TEST(CmdRegistry, ChangeDescriptionAndRemove)
{
    RecordingCmd cmd("testDescribed");
    Cmd::ChangeDescription("TESTDESCRIBED", "new text");
    EXPECT_EQ(Cmd::GetCommandMap().find("testDescribed")->second.description, "new text");
    // Changing an absent name must not create an entry for it.
    Cmd::ChangeDescription("testAbsent", "ignored");
    EXPECT_FALSE(Cmd::CommandExists("testAbsent"));
    Cmd::RemoveCommand("TestDescribed");
    EXPECT_FALSE(Cmd::CommandExists("testDescribed"));
}

// Prints, asks for follow-ups, or throws, depending on its first argument.
class ActingCmd : public Cmd::CmdBase {
public:
    // Registers itself under a fixed name, so only one instance should exist at a time.
    ActingCmd()
        : CmdBase(Cmd::BASE)
    {
        Cmd::AddCommand("testAct", *this, "");
    }
    // The registry holds a bare pointer to this object, so the entry has to go before the object
    // does.
    ~ActingCmd() override { Cmd::RemoveCommand("testAct"); }
    void Run(const Cmd::Args& args) const override
    {
        if (args.Argv(1) == "print")
            Print("printed %s", args.Argv(2));
        if (args.Argv(1) == "usage")
            PrintUsage(args, "<thing>", args.Argv(2));
        if (args.Argv(1) == "after")
            ExecuteAfter(args.Argv(2));
        if (args.Argv(1) == "throw")
            throw std::runtime_error("thrown");
    }
};

TEST(CmdEnvironment, OutputGoesToGivenEnvironment)
{
    ActingCmd act;
    CapturingEnvironment env;
    Cmd::ExecuteCommand("testAct print one", false, &env);
    Cmd::ExecuteCommand("testAct usage", false, &env);
    // With a description the usage line gains a dash and the text; the call before it has no
    // argument 2 and gets the short form.
    Cmd::ExecuteCommand("testAct usage \"does things\"", false, &env);
    Cmd::ExecuteCommand("testAct after \"x; y\"", false, &env);
    EXPECT_EQ(env.printed, (Strings{"printed one", "usage: testAct <thing>", "usage: testAct <thing> — does things"}));
    // The capturing environment receives the follow-up as one unsplit text and does not run it.
    EXPECT_EQ(env.followUps, (Strings{"x; y"}));
    // The given environment applies to a single call, after which the default is current again.
    EXPECT_EQ(&Cmd::GetEnv(), &Cmd::GetDefaultEnv());
}

TEST(CmdEnvironment, ThrowingRunRestoresDefaultAndKeepsRestQueued)
{
    ActingCmd act;
    RecordingCmd rec("testRec");
    CapturingEnvironment env;
    // The internal function is used because BufferCommandText has no parameter for an environment.
    Cmd::BufferCommandTextInternal("testAct throw; testRec left", false, &env, Cmd::InsertAt::End);
    EXPECT_THROW(Cmd::ExecuteCommandBuffer(), std::runtime_error);
    EXPECT_EQ(&Cmd::GetEnv(), &Cmd::GetDefaultEnv());
    // The exception left the first call before the second command, which must still be queued and
    // not lost.
    EXPECT_TRUE(rec.runs.empty());
    Cmd::ExecuteCommandBuffer();
    ASSERT_EQ(rec.runs.size(), 1u);
    EXPECT_EQ(rec.runs[0], (Strings{"testRec", "left"}));
}

TEST(CmdBuffer, FrontInsertionKeepsItsOrderAheadOfQueue)
{
    RecordingCmd rec("testRec");
    Cmd::BufferCommandText("testRec 1; testRec 2");
    // Each text put in front keeps its own order, but a later one goes ahead of an earlier one:
    // first a, b, c before 1, 2, then z before them all. Both ';' and a line break separate
    // commands.
    Cmd::BufferCommandTextInternal("testRec a; testRec b\ntestRec c", false, nullptr, Cmd::InsertAt::Front);
    Cmd::BufferCommandTextInternal("testRec z", false, nullptr, Cmd::InsertAt::Front);
    Cmd::ExecuteCommandBuffer();
    Strings order;
    for (const auto& run : rec.runs)
        order.push_back(run[1]);
    EXPECT_EQ(order, (Strings{"z", "a", "b", "c", "1", "2"}));
}

TEST(CmdBuffer, FollowUpsRunRightAfterTheirCommand)
{
    ActingCmd act;
    RecordingCmd rec("testRec");
    // "later" is already queued when the first command asks for its follow-ups, so the order
    // proves that they are inserted ahead of it and not appended.
    Cmd::BufferCommandText("testAct after \"testRec f1; testRec f2\"; testRec later");
    Cmd::ExecuteCommandBuffer();
    Strings order;
    for (const auto& run : rec.runs)
        order.push_back(run[1]);
    EXPECT_EQ(order, (Strings{"f1", "f2", "later"}));
}

// Runs the command text of its first argument, then records its own arguments.
class NestingCmd : public Cmd::CmdBase {
public:
    NestingCmd()
        : CmdBase(Cmd::BASE)
    {
        Cmd::AddCommand("testNest", *this, "");
    }
    ~NestingCmd() override { Cmd::RemoveCommand("testNest"); }
    void Run(const Cmd::Args& args) const override
    {
        // The nested command runs to its end before this one records its arguments, so any
        // overwriting of the caller's storage would show in the record.
        Cmd::ExecuteCommand(args.Argv(1));
        after.push_back(args.ArgVector());
    }
    // Mutable because Run is const.
    mutable std::vector<Strings> after;
};

// Arguments are tokenised into the storage of earlier commands: nothing of a longer earlier
// command shows in a shorter later one, and a nested command leaves its caller's alone.
TEST(CmdBuffer, ReusedArgumentStorageKeepsEveryCommandsOwnArguments)
{
    RecordingCmd rec("testRec");
    NestingCmd nest;
    // The counts go from eight arguments to two and then one, so leftovers of a longer command
    // would be visible. The last command nests another with eight arguments inside one with three.
    Cmd::BufferCommandText("testRec a \"b c\" d e f g h\ntestRec x\ntestRec\n"
                           "testNest \"testRec inner 1 2 3 4 5 6\" outer");
    Cmd::ExecuteCommandBuffer();
    ASSERT_EQ(rec.runs.size(), 4u);
    EXPECT_EQ(rec.runs[0], (Strings{"testRec", "a", "b c", "d", "e", "f", "g", "h"}));
    EXPECT_EQ(rec.runs[1], (Strings{"testRec", "x"}));
    EXPECT_EQ(rec.runs[2], (Strings{"testRec"}));
    EXPECT_EQ(rec.runs[3], (Strings{"testRec", "inner", "1", "2", "3", "4", "5", "6"}));
    ASSERT_EQ(nest.after.size(), 1u);
    EXPECT_EQ(nest.after[0], (Strings{"testNest", "testRec inner 1 2 3 4 5 6", "outer"}));
}

class CompletingCmd : public Cmd::CmdBase {
public:
    CompletingCmd()
        : CmdBase(Cmd::BASE)
    {
        Cmd::AddCommand("testComplete", *this, "completes");
    }
    ~CompletingCmd() override { Cmd::RemoveCommand("testComplete"); }
    void Run(const Cmd::Args&) const override { }
    // Adds the argument number as an extra entry, so the test can see which index reached the
    // command.
    Cmd::CompletionList Complete(int argNum, const Cmd::Args&, const std::string& prefix) const override
    {
        Cmd::CompletionList list;
        Cmd::AddToCompletion(list, prefix, {{"alpha", "first"}, {"Alphabet", "second"}, {"beta", "third"}});
        list.emplace_back(std::to_string(argNum), "index");
        return list;
    }
};

TEST(CmdCompletion, AsksTheCommand)
{
    CompletingCmd cmd;
    Cmd::CompletionList list = Cmd::CompleteArgument(Cmd::Args("testComplete ALP"), 1);
    // "ALP" matches two of the three names regardless of case. The order is the one the command
    // chose, because argument completion does not sort.
    EXPECT_EQ(list, (Cmd::CompletionList{{"alpha", "first"}, {"Alphabet", "second"}, {"1", "index"}}));
    list = Cmd::CompleteArgument(Cmd::Args("testComplete"), 1);
    // The argument asked for is missing and acts as an empty prefix, which matches all three
    // names; the index entry makes four.
    EXPECT_EQ(list.size(), 4u);
    EXPECT_TRUE(Cmd::CompleteArgument(Cmd::Args("noSuchCommand x"), 1).empty());
    // Without any word there is no command name to complete, so index 0 gives nothing either.
    EXPECT_TRUE(Cmd::CompleteArgument(Cmd::Args(""), 0).empty());

    list = Cmd::CompleteArgument(Cmd::Args("TESTcompl"), 0);
    EXPECT_EQ(list, (Cmd::CompletionList{{"testComplete", "completes"}}));
}

TEST(CmdCompletion, FoldsGroups)
{
    // The common prefix is "logs.", so groups are decided by the next delimiter.
    // "logs.suppression." has two members and folds; "logs.suppression_x" ends its group with '_'
    // instead, stands alone and keeps its description.
    Cmd::CompletionList list = {
        {"logs.suppression.interval", "b"},
        {"logs.level.fs", "c"},
        {"logs.logFile", "d"},
        {"logs.level.audio", "e"},
        {"logs.suppression.count", "f"},
        {"logs.suppression_x", "g"},
    };
    Cmd::FilterCompletion(list);
    EXPECT_EQ(list, (Cmd::CompletionList{
        {"logs.level.", ""},
        {"logs.logFile", "d"},
        {"logs.suppression.", ""},
        {"logs.suppression_x", "g"},
    }));

    // A single name is its own common prefix, so no delimiter is found behind it and the entry
    // stays complete.
    Cmd::CompletionList single = {{"r_gamma", "x"}};
    Cmd::FilterCompletion(single);
    EXPECT_EQ(single, (Cmd::CompletionList{{"r_gamma", "x"}}));
}

TEST(CmdSecrets, LogShowsNoSecretValue)
{
    EXPECT_TRUE(Cvar::IsSecret("rcon_PassWord"));
    EXPECT_FALSE(Cvar::IsSecret("name"));
    // The mask has the same width for a one-letter value as for a long one, so it does not reveal
    // the length. Without a value there is nothing to mask, and "echo" shows that the word
    // password alone does not trigger it. For "connect" just the part before the '@' is replaced,
    // and the scheme, options and quotes stay.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"set rcon_password hunter2", "set rcon_password ********"},
        {"SETA g_Password \"two words\"", "SETA g_Password ********"},
        {"sets sv_password x", "sets sv_password ********"},
        {"setu password x", "setu password ********"},
        {"rconPassword hunter2", "rconPassword ********"},
        {"set name hunter2", "set name hunter2"},
        {"set rcon_password", "set rcon_password"},
        {"rcon_password", "rcon_password"},
        {"echo password hunter2", "echo password hunter2"},
        {"connect \"ozt://hunter2@127.0.0.1:27961/x\"", "connect \"ozt://********@127.0.0.1:27961/x\""},
        {"CONNECT -4 hunter2@127.0.0.1", "CONNECT -4 ********@127.0.0.1"},
        {"connect 127.0.0.1", "connect 127.0.0.1"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Cmd::LoggableCommandText(text), shown);
    }
}

TEST(CmdSecrets, SubstitutedNameIsMaskedToo)
{
    // These arguments are already split, so the check works on their values and not on the text.
    // The quotes are gone by then, as the unmasked case below shows with a b.
    EXPECT_EQ(Cmd::LoggableArgs(Cmd::Args("set rcon_password \"a b\"")), "set rcon_password ********");
    EXPECT_EQ(Cmd::LoggableArgs(Cmd::Args("set other \"a b\"")), "set other a b");
}

TEST(CmdSecrets, CommandStillGetsTheValue)
{
    RecordingCmd set("testpassword");
    Cmd::ExecuteCommand("testPassword hunter2");
    ASSERT_EQ(set.runs.size(), 1u);
    // Masking is confined to the loggable text; the command receives the value as typed.
    EXPECT_EQ(set.runs[0], (Strings{"testPassword", "hunter2"}));
}

} // namespace
