/*
 * Exercises the legacy command functions, mostly by executing command text and then reading the
 * arguments it left behind. Several tests run names that nobody registered, since the arguments
 * are copied for those as well. Registered functions report through variables at file level, which
 * the tests that use them reset first.
 */
#include "engine/core/cmd/CmdLegacy.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using Strings = std::vector<std::string>;

// At file level because a plain function pointer cannot carry captured state.
std::vector<Strings> legacyRuns;
void RecordLegacyArgs()
{
    Strings args;
    for (int i = 0; i < Cmd_Argc(); ++i)
        args.emplace_back(Cmd_Argv(i));
    legacyRuns.push_back(args);
}
int secondFunctionCalls = 0;
void SecondFunction()
{
    ++secondFunctionCalls;
}

TEST(CmdLegacy, ArgvOfRunningCommand)
{
    legacyRuns.clear();
    Cmd_AddCommand("testLegacy", RecordLegacyArgs);
    Cmd::ExecuteCommand("TESTLEGACY one \"two 2\" three");
    ASSERT_EQ(legacyRuns.size(), 1u);
    // The lookup ignores case, but argument 0 keeps the spelling that was typed.
    EXPECT_EQ(legacyRuns[0], (Strings{"TESTLEGACY", "one", "two 2", "three"}));
    // The arguments remain readable after the command has returned.
    EXPECT_EQ(Cmd_Argc(), 4);
    EXPECT_STREQ(Cmd_Argv(3), "three");
    EXPECT_STREQ(Cmd_Argv(4), "");
    EXPECT_STREQ(Cmd_Argv(-1), "");
    EXPECT_STREQ(Cmd_Argv(1 << 30), "");
    Cmd_RemoveCommand("testLegacy");
    EXPECT_FALSE(Cmd::CommandExists("testLegacy"));
}

TEST(CmdLegacy, ArgvHasNoSlotPastItsTable)
{
    std::string text = "testMany";
    // With the name this makes 151 arguments for 100 slots. Index 99 is the last with a slot;
    // those from 100 on count in Cmd_Argc but read as "".
    for (int i = 1; i <= 150; ++i)
        text += " a" + std::to_string(i);
    Cmd::ExecuteCommand(text); // unknown: the arguments are copied all the same
    EXPECT_EQ(Cmd_Argc(), 151);
    EXPECT_STREQ(Cmd_Argv(99), "a99");
    EXPECT_STREQ(Cmd_Argv(100), "");
    EXPECT_STREQ(Cmd_Argv(150), "");
}

TEST(CmdLegacy, ArgvCutsLongArgumentAndKeepsSlotsApart)
{
    Cmd::ExecuteCommand("testUnknown " + std::string(2000, 'x') + " y");
    // Both pointers are fetched before either is checked, so a first copy that ran over its slot
    // or lacked a terminator would show up in one of the two.
    const char* first = Cmd_Argv(1);
    const char* second = Cmd_Argv(2);
    EXPECT_EQ(std::strlen(first), 1023u);
    EXPECT_STREQ(second, "y");
}

TEST(CmdLegacy, AddTwiceKeepsOneRecordAndSecondFunction)
{
    legacyRuns.clear();
    secondFunctionCalls = 0;
    Cmd_AddCommand("testTwice", RecordLegacyArgs);
    // The second spelling differs only in case, so it must find the same record and replace just
    // the function.
    Cmd_AddCommand("TestTwice", SecondFunction);
    EXPECT_EQ(Cmd::GetCommandMap().count("testTwice"), 1u);
    EXPECT_EQ(Cmd::GetCommandMap().find("testTwice")->second.description, "--");
    EXPECT_EQ(Cmd::GetCommandMap().find("testTwice")->second.cmd->GetFlags(), Cmd::OLD_STYLE);
    Cmd::ExecuteCommand("testtwice");
    EXPECT_EQ(secondFunctionCalls, 1);
    EXPECT_TRUE(legacyRuns.empty());
    Cmd_RemoveCommand("testTwice");
}

TEST(CmdLegacy, AddDoesNotReplaceNewStyleCommand)
{
    Cmd::test::RecordingCmd rec("testNewStyle");
    legacyRuns.clear();
    // The name belongs to a command object already, so the function is stored but never reached.
    Cmd_AddCommand("testNewStyle", RecordLegacyArgs);
    Cmd::ExecuteCommand("testNewStyle x");
    EXPECT_EQ(rec.runs.size(), 1u);
    EXPECT_TRUE(legacyRuns.empty());
}

TEST(CmdLegacy, QuoteString)
{
    const std::pair<const char*, const char*> cases[] = {
        {"word", "word"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"a;b", "\"a;b\""},
        {"a$b", "\"a\\$b\""},
        {"a//b", "\"a\\/\\/b\""},
        {"a/*b", "\"a\\/\\*b\""},
        {"a/b", "a/b"},
        {"q\"\\", "\"q\\\"\\\\\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& [text, quoted] : cases) {
        SCOPED_TRACE(text);
        EXPECT_STREQ(Cmd_QuoteString(text), quoted);
    }
}

TEST(CmdLegacy, QuoteStringRoundTripsAndCycles)
{
    // Each text needs quoting for a different reason, and parsing the quoted form must give back
    // exactly one argument with the original text.
    const char* texts[] = {"a b", "x;y", "p$q", "c//d", "e\"f", "g\\h"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Cmd::Args(Cmd_QuoteString(text)).ArgVector(), (Strings{text}));
    }
    const char* first = Cmd_QuoteString("one");
    (void)Cmd_QuoteString("two");
    (void)Cmd_QuoteString("three");
    (void)Cmd_QuoteString("four");
    EXPECT_STREQ(first, "one");
    // Four buffers are used in turn, so the fifth call returns to the one that held "one",
    // whichever buffer the sequence began with.
    const char* fifth = Cmd_QuoteString("five");
    EXPECT_EQ(fifth, first);
    EXPECT_STREQ(first, "five");
}

TEST(CmdLegacy, QuoteStringStaysInsideItsBuffer)
{
    // Every '$' takes two bytes. After the opening quote 4094 pairs fit, reaching length 8189; one
    // more would pass the limit of 8190. The closing quote makes the string 8190 long.
    std::string longText(9000, '$');
    const char* quoted = Cmd_QuoteString(longText.c_str());
    size_t length = std::strlen(quoted);
    EXPECT_LE(length, 8191u);
    EXPECT_EQ(quoted[length - 1], '"');
    // Escape pairs are never cut in half.
    EXPECT_EQ((length - 2) % 2, 0u);
}

struct SubstituteCase {
    const char* command;
    bool useSecond;
    const char* result;
};

TEST(CmdLegacy, SubstituteArgs)
{
    // References past the last argument, $0$ and those without a closing '$' stay as written, and
    // $$ gives one '$'. The run of twenty digits checks that the number saturates instead of
    // overflowing into a valid index.
    const SubstituteCase cases[] = {
        {"tell \"hi $1$ and $2t$\" alice bob", false, "hi alice and bob"},
        {"tell \"$3$ stays\" alice bob", false, "$3$ stays"},
        {"tell \"$0$ stays\" alice", false, "$0$ stays"},
        {"tell \"cost $$5\" alice", false, "cost $5"},
        {"tell \"$1 $x$ $\" alice", false, "$1 $x$ $"},
        {"tell ignored \"to $1$\" carol", true, "to carol"},
        {"tell \"$99999999999999999999$\" a", false, "$99999999999999999999$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The substitution reads the arguments of the last executed command, so the command has to
        // run first.
        Cmd::ExecuteCommand(c.command);
        EXPECT_STREQ(Cmd_SubstituteArgs(c.useSecond), c.result);
    }
    // The first $1$ gives 1000 characters, and the second is cut to the 23 that still fit, 1023 in
    // all.
    Cmd::ExecuteCommand("tell \"$1$$1$\" " + std::string(1000, 'z'));
    EXPECT_EQ(std::strlen(Cmd_SubstituteArgs(false)), 1023u);
}

TEST(CmdLegacy, DefaultExtension)
{
    // The dot in "dir.d" belongs to a directory, because the backward search stops at the '/'.
    const std::pair<const char*, const char*> cases[] = {
        {"autogen.cfg", "autogen.cfg"},
        {"dir.d/name", "dir.d/name.cfg"},
        {"name", "name.cfg"},
        {".hidden", ".hidden.cfg"},
        {"", ".cfg"},
    };
    for (const auto& [name, result] : cases) {
        SCOPED_TRACE(name);
        char buffer[kMaxQPath] = {};
        std::strcpy(buffer, name);
        Com_DefaultExtension(buffer);
        EXPECT_STREQ(buffer, result);
    }
    // 63 characters fill the array, so the extension finds no room and the name must come back
    // terminated and no longer.
    char full[kMaxQPath];
    std::memset(full, 'n', sizeof(full) - 1);
    full[sizeof(full) - 1] = '\0';
    Com_DefaultExtension(full);
    EXPECT_EQ(std::strlen(full), 63u);
}

TEST(CmdLegacy, PrintUsage)
{
    // Run only to make "testUsage" argument 0, which the usage line prints.
    Cmd::ExecuteCommand("testUsage x");
    std::string log = CapturedLog([] { Cmd_PrintUsage("<file>"); });
    EXPECT_NE(log.find("usage: testUsage <file>"), std::string::npos) << log;
}

TEST(CmdLegacy, RealTime)
{
    qtime_t time {};
    int seconds = Com_RealTime(&time);
    // Coarse bounds that any properly set clock passes; a tm_year of 120 is the year 2020.
    EXPECT_GT(seconds, 1600000000);
    EXPECT_GE(time.tm_mon, 0);
    EXPECT_LE(time.tm_mon, 11);
    EXPECT_GE(time.tm_year, 120);
    EXPECT_GE(Com_RealTime(nullptr), seconds);
}

} // namespace
