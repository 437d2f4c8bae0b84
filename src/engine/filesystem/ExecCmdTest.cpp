/*
 * Runs the exec and preset commands through the real command buffer and checks what they print, in
 * which order the script's commands run and which argument cvars those commands see. A test writes
 * scripts into a temporary tree that serves as the home path, passes command text to Run, and
 * compares the printed lines with the runs recorded by the probe command. The home path, the cvars
 * and the loaded packages are global, so the fixtures set them up and clear or reset them around
 * each test.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"

namespace {

using Strings = std::vector<std::string>;
using ::testing::HasSubstr;

// Keeps each Print call as one element, so a test can compare the messages one by one.
class PrintingEnvironment : public Cmd::DefaultEnvironment {
public:
    void Print(std::string_view text) override { printed.emplace_back(text); }
    Strings printed;
};

// Records its runs together with the script-argument cvars as they were at that moment.
class ProbeCmd : public Cmd::CmdBase {
public:
    // The command is registered for the lifetime of the object, hence once per test through the
    // fixture.
    ProbeCmd()
        : CmdBase(Cmd::BASE)
    {
        Cmd::AddCommand("execProbe", *this, "");
    }
    ~ProbeCmd() override { Cmd::RemoveCommand("execProbe"); }
    void Run(const Cmd::Args& args) const override
    {
        // The layout is "<arguments> |count|arg_0|arg_1|arg_all". After "exec run.cfg x", the
        // script line "execProbe one" records "one |1|x|unset|x".
        runs.push_back(args.ConcatArgs(1) + " |" + Cvar::GetValue("arg_count") + "|" + Cvar::GetValue("arg_0") + "|"
            + Cvar::GetValue("arg_1") + "|" + Cvar::GetValue("arg_all"));
    }
    // Mutable because Run is const in the command interface.
    mutable Strings runs;
};

class ExecTest : public testing::Test {
protected:
    // Cvars outlive a test, so they are reset to "unset"; a cvar that exec did not write is then
    // recognisable in the recorded runs.
    void SetUp() override
    {
        ASSERT_FALSE(tree.Root().empty());
        FS::homePath = tree.Root();
        for (const char* name : {"arg_count", "arg_0", "arg_1", "arg_all"})
            Cvar::SetValue(name, "unset");
    }
    void TearDown() override { FS::homePath.clear(); }

    // Returns only the messages of this call, whereas probe.runs keeps growing until a test clears
    // it.
    Strings Run(std::string_view text)
    {
        env.printed.clear();
        Cmd::BufferCommandTextInternal(text, false, &env, Cmd::InsertAt::End);
        Cmd::ExecuteCommandBuffer();
        return env.printed;
    }

    FS::Test::TestTree tree;
    PrintingEnvironment env;
    ProbeCmd probe;
};

TEST_F(ExecTest, RunsTheScriptBeforeTheRestOfTheBuffer)
{
    tree.Write("config/run.cfg", "execProbe one\nexecProbe two; execProbe $arg_0$\n");
    EXPECT_EQ(Run("exec run.cfg x; execProbe after"), Strings{"execing 'run.cfg'"});
    // The script goes in ahead of the waiting "execProbe after", which therefore runs last and
    // still sees the script's arguments.
    EXPECT_EQ(probe.runs, (Strings{"one |1|x|unset|x", "two |1|x|unset|x", "x |1|x|unset|x", "after |1|x|unset|x"}));
}

TEST_F(ExecTest, ArgumentsAreSetBeforeTheFirstCommand)
{
    tree.Write("config/args.cfg", "execProbe first");
    EXPECT_EQ(Run("exec -q args.cfg a \"b c\""), Strings{});
    EXPECT_EQ(probe.runs, (Strings{"first |2|a|b c|a b c"}));
    probe.runs.clear();
    // The argument holds characters that the command language treats specially; it must arrive
    // whole, neither expanded nor split at the semicolon.
    EXPECT_EQ(Run("exec args.cfg \"$x$;y\""), Strings{"execing 'args.cfg'"});
    // arg_1 is still "b c" from the previous exec: with a count of 1 only arg_0 is written, and
    // higher numbers keep their old values.
    EXPECT_EQ(probe.runs, (Strings{"first |1|$x$;y|b c|$x$;y"}));
}

TEST_F(ExecTest, MissingFileAndOptions)
{
    struct Case {
        std::string_view script;
        Strings printed;
    };
    const Case cases[] = {
        {"exec missing.cfg", {"couldn't exec 'missing.cfg'"}},
        {"exec -q missing.cfg", {"couldn't exec 'missing.cfg'"}},
        {"exec -f missing.cfg", {}},
        {"exec -s missing.cfg", {}},
        {"exec -x missing.cfg", {"couldn't exec 'missing.cfg'"}},
        {"exec -fq missing.cfg", {}},
        // A lone option is the file name.
        {"exec -q", {"couldn't exec '-q'"}},
        // Only names that pass the home-path rules are read.
        {"exec ../outside.cfg", {"couldn't exec '../outside.cfg'"}},
        {"exec /etc/passwd", {"couldn't exec '/etc/passwd'"}},
        {"exec \"\"", {"couldn't exec ''"}},
        {"exec sub", {"couldn't exec 'sub'"}},
    };
    // This file really exists next to config/, so "../outside.cfg" is refused for its name and not
    // for being absent. The empty probe.runs at the end confirms that it never ran.
    tree.Write("outside.cfg", "execProbe outside");
    tree.MakeDir("config/sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Run(c.script), c.printed);
    }
    EXPECT_TRUE(probe.runs.empty());
}

TEST_F(ExecTest, SilentExecHidesOnlyAMissingFile)
{
    tree.MakeDir("config/sub");
    // A link that points to itself exists but cannot be opened, which sets it apart from a missing
    // file.
    tree.Link("loop.cfg", "config/loop.cfg");
    std::string log = CapturedLog([&] { EXPECT_EQ(Run("exec -f missing.cfg; exec -s missing.cfg"), Strings{}); });
    EXPECT_EQ(log, "");
    // Nothing is printed for either file, but the reason goes to the log as a warning because
    // neither is missing.
    log = CapturedLog([&] { EXPECT_EQ(Run("exec -f loop.cfg; exec -s sub"), Strings{}); });
    EXPECT_THAT(log, HasSubstr("couldn't exec 'loop.cfg': Too many levels of symbolic links"));
    EXPECT_THAT(log, HasSubstr("couldn't exec 'sub': "));
}

TEST_F(ExecTest, FailedExecStillSetsTheArguments)
{
    Run("exec -s missing.cfg a b; execProbe after");
    // The argument cvars are set whether or not the script could be read.
    EXPECT_EQ(probe.runs, (Strings{"after |2|a|b|a b"}));
}

TEST_F(ExecTest, NoExtensionIsAdded)
{
    tree.Write("config/plain", "execProbe plain");
    tree.Write("config/nested/deep.cfg", "execProbe deep");
    // "plain.cfg" does not exist and stays silent under -s, so two runs are expected from three
    // commands. Without arguments arg_count is 0, arg_all is empty and no arg_N is touched.
    Run("exec -s plain; exec -s plain.cfg; exec -s nested/deep.cfg");
    EXPECT_EQ(probe.runs, (Strings{"plain |0|unset|unset|", "deep |0|unset|unset|"}));
}

TEST_F(ExecTest, Usage)
{
    EXPECT_EQ(Run("exec"),
        Strings{"usage: exec [-q|-f|-s] <filename> [<arguments>…] — execute a user script file from config/ (-q = skip "
                "\"execing ...\" message, -f = skip fail message, -s = -q -f)."});
}

TEST_F(ExecTest, CompletesConfigFiles)
{
    tree.Write("config/autoexec.cfg");
    tree.Write("config/autogen.cfg");
    tree.Write("config/notes.txt");
    tree.Write("config/aa/x.cfg");
    // The option moves the file name from argument 1 to argument 2, so completion answers at 2 and
    // gives nothing at 1.
    Cmd::CompletionList list = Cmd::CompleteArgument(Cmd::Args("exec -q au"), 2);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (Cmd::CompletionList{{"autoexec.cfg", ""}, {"autogen.cfg", ""}}));
    EXPECT_TRUE(Cmd::CompleteArgument(Cmd::Args("exec -q au"), 1).empty());
    EXPECT_EQ(Cmd::CompleteArgument(Cmd::Args("exec aa/"), 1), (Cmd::CompletionList{{"aa/x.cfg", ""}}));
}

// Adds one loaded package, built from src/, to the home path of the base fixture, so that a test
// can tell the two sources apart.
class PresetTest : public ExecTest {
protected:
    void SetUp() override
    {
        ExecTest::SetUp();
        tree.Write("src/default.cfg", "execProbe from pak $arg_0$");
        tree.Write("src/presets/high.cfg", "execProbe high");
        std::string archive = tree.Path("base.kzp");
        ASSERT_TRUE(FS::Test::MakeZip(archive, tree.Path("src")));
        std::error_code err;
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "base"), std::nullopt, "", FS::PakPath::Dependencies::Skip, err);
        ASSERT_FALSE(err) << err.message();
    }
    void TearDown() override
    {
        // The packages are unloaded while their archive still exists; the tree is destroyed only
        // after TearDown.
        FS::PakPath::ClearPaks();
        ExecTest::TearDown();
    }
};

TEST_F(PresetTest, ReadsFromTheLoadedPackages)
{
    // A file of the same name under config/ is not what preset reads.
    tree.Write("config/default.cfg", "execProbe from home");
    EXPECT_EQ(Run("preset default.cfg x"), Strings{"execing 'default.cfg'"});
    // The package holds presets/high.cfg, so the lookup has to ignore case.
    EXPECT_EQ(Run("preset -q PRESETS/high.cfg"), Strings{});
    EXPECT_EQ(Run("preset config/default.cfg"), Strings{"couldn't exec 'config/default.cfg'"});
    EXPECT_EQ(Run("preset -f missing.cfg"), Strings{});
    // The second run has no arguments, so its count is 0 while arg_0 still holds the "x" of the
    // first.
    EXPECT_EQ(probe.runs, (Strings{"from pak x |1|x|unset|x", "high |0|x|unset|"}));
    EXPECT_EQ(Run("preset"),
        Strings{"usage: preset [-q|-f|-s] <filename> [<arguments>…] — execute a script file from a pak (-q = skip "
                "\"execing ...\" message, -f = skip fail message, -s = -q -f)."});
}

TEST_F(PresetTest, CompletesPackageConfigFiles)
{
    Cmd::CompletionList list = Cmd::CompleteArgument(Cmd::Args("preset -s "), 2);
    std::sort(list.begin(), list.end());
    // A sub-folder is offered as a single entry with a trailing slash; the file inside it is not
    // listed.
    EXPECT_EQ(list, (Cmd::CompletionList{{"default.cfg", ""}, {"presets/", ""}}));
}

} // namespace
