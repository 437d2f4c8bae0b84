/*
 * Pins down how command text is cut into commands, split into arguments, quoted again and filled
 * with cvar values. The splitting, tokenising and quoting tests call those functions directly on
 * tables of text and compare the exact strings that come back. The substitution tests instead run
 * whole commands and read what a recording command received. A random round trip ties quoting to
 * tokenising: whatever one writes, the other must read back as a single argument.
 */
#include "engine/core/cmd/CmdArgs.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/detail/CommandText.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using Strings = std::vector<std::string>;

// The expected pieces are verbatim slices: quotes, backslashes, comments and leading spaces stay
// in, and the terminator between two pieces is dropped.
struct SplitCase {
    std::string_view text;
    Strings commands;
};

TEST(CmdSplit, CommandsOfText)
{
    // One trailing terminator adds no empty command, so "cmd;" gives one piece, while "a;;b" gives
    // three with an empty middle. Quotes hide a semicolon but not a newline; a backslash hides
    // either. A line comment hides semicolons up to the newline, and an unclosed block comment
    // swallows the rest of the text.
    const SplitCase cases[] = {
        {"a;b", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"\"a;b\"", {"\"a;b\""}},
        {"a\\;b", {"a\\;b"}},
        {"a // x; y", {"a // x; y"}},
        {"a // x; y\nb", {"a // x; y", "b"}},
        {"a /* x\n y; */ b", {"a /* x\n y; */ b"}},
        {"a /* never closed\n; b", {"a /* never closed\n; b"}},
        {"cmd;", {"cmd"}},
        {"cmd\n", {"cmd"}},
        {"a;;b", {"a", "", "b"}},
        {"", {""}},
        {";", {""}},
        {"\"a\nb\"", {"\"a", "b\""}},
        {"a\\\nb", {"a\\\nb"}},
        {"a\\", {"a\\"}},
        {"a\\;", {"a\\;"}},
        {"\"x // y\"; z", {"\"x // y\"", " z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The views are copied into strings so that they can be compared with the expected list.
        std::vector<std::string_view> views = Cmd::detail::SplitIntoCommands(c.text);
        EXPECT_EQ(Strings(views.begin(), views.end()), c.commands);
    }
}

TEST(CmdSplit, SplitCommandTextPointsPastTerminator)
{
    std::string_view text = "ab;cd";
    // The semicolon is at index 2, so the result is index 3, the first character of the next
    // command. Without a terminator the result is the end pointer.
    EXPECT_EQ(Cmd::SplitCommandText(text.data(), text.data() + text.size()), text.data() + 3);
    std::string_view none = "abc";
    EXPECT_EQ(Cmd::SplitCommandText(none.data(), none.data() + none.size()), none.data() + none.size());
}

struct TokenCase {
    std::string_view text;
    Strings args;
};

TEST(CmdArgs, Tokenises)
{
    const TokenCase cases[] = {
        {"\"a\"b c", {"ab", "c"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"echo \"unclosed quote runs", {"echo", "unclosed quote runs"}},
        {"", {}},
        {"  \t\r\n ", {}},
        {"// only a comment", {}},
        {"a // rest is comment", {"a"}},
        {"a/* c */b", {"a", "b"}},
        {"a /* unclosed", {"a"}},
        {"a;b", {"a;b"}},
        {"\"x // y /* z\"", {"x // y /* z"}},
        {"a\\ b", {"a b"}},
        {"a\\", {"a\\"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"\\\"a", {"\"a"}},
        {"x\"y z\"w", {"xy zw"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Cmd::Args(c.text).ArgVector(), c.args);
    }
}

TEST(CmdArgs, JoinsArguments)
{
    // ConcatArgs joins the plain values, whereas EscapedArgs quotes each one so that the result
    // can be tokenised again. Indexes past the end, and -1 for Argv, give an empty string.
    Cmd::Args args("say \"hello world\" $x");
    EXPECT_EQ(args.ConcatArgs(1), "hello world $x");
    EXPECT_EQ(args.EscapedArgs(0), "say \"hello world\" \\$x");
    EXPECT_EQ(args.ConcatArgs(3), "");
    EXPECT_EQ(args.EscapedArgs(7), "");
    EXPECT_EQ(args.Argv(3), "");
    EXPECT_EQ(args.Argv(-1), "");
}

TEST(CmdEscape, Forms)
{
    // Spaces, tabs, semicolons and comment openers call for surrounding quotes; a dollar sign,
    // quote or backslash gets a backslash instead. The empty string must become a quoted pair, or
    // the argument would vanish when tokenised.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "\"\""},
        {"word", "word"},
        {"a$b", "a\\$b"},
        {"two words", "\"two words\""},
        {"a;b", "\"a;b\""},
        {"a//b", "\"a//b\""},
        {"a/*b", "\"a/*b\""},
        {"a/b", "a/b"},
        {"q\"uote", "q\\\"uote"},
        {"back\\slash", "back\\\\slash"},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Cmd::Escape(text), escaped);
    }
}

TEST(CmdEscape, NewlineTruncatesWithWarning)
{
    std::string escaped;
    std::string log = CapturedLog([&] { escaped = Cmd::Escape("first line\nsecond"); });
    EXPECT_EQ(escaped, "\"first line\"");
    EXPECT_NE(log.find("Truncating command with newline"), std::string::npos) << log;
}

// Any text without a newline survives Escape and the tokeniser unchanged.
TEST(CmdEscape, RoundTripsThroughArgs)
{
    std::mt19937 random(1234);
    // The zero byte is appended separately because building a string from a literal stops at the
    // first one. Newline is left out since Escape cuts the text there. The fixed seed makes a
    // failure repeatable.
    const std::string alphabet = std::string("ab $\"\\/;*\t\r\x01\x7f\xff") + '\0';
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Lengths run from 0 to 11, so empty text is covered too and must come back as one empty
        // argument.
        int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        SCOPED_TRACE(testing::PrintToString(text));
        Cmd::Args args(Cmd::Escape(text));
        ASSERT_EQ(args.ArgVector(), Strings{text});
    }
}

class CmdSubstitution : public testing::Test {
protected:
    void SetUp() override
    {
        // The values hold characters that mean something to the splitter or tokeniser, so a value
        // treated as syntax would show up as a wrong argument list.
        Cvar::SetValue("x", "1 2");
        Cvar::SetValue("semi", "a;b");
        Cvar::SetValue("tricky", "$x$ \"q\" \\ //c");
    }
    Cmd::test::RecordingCmd echo{"testEcho"};
};

TEST_F(CmdSubstitution, ReplacesReferences)
{
    // An unquoted value is split at its spaces, so $x$ gives "1" and "2", but its other characters
    // are taken literally: the inserted $x$, quotes and // of tricky are not interpreted again. An
    // unclosed reference stays as written, and an unknown or empty name is replaced by nothing.
    const TokenCase cases[] = {
        {"testEcho $x$", {"testEcho", "1", "2"}},
        {"testEcho \"$x$\"", {"testEcho", "1 2"}},
        {"testEcho $semi$", {"testEcho", "a;b"}},
        {"testEcho \"$semi$\"", {"testEcho", "a;b"}},
        {"testEcho $x", {"testEcho", "$x"}},
        {"testEcho $x y", {"testEcho", "$x", "y"}},
        {"testEcho a$$b", {"testEcho", "ab"}},
        {"testEcho $unknownCvar$.", {"testEcho", "."}},
        {"testEcho \\$x$", {"testEcho", "$x$"}},
        {"testEcho /* $x$ */ z", {"testEcho", "z"}},
        {"testEcho $tricky$", {"testEcho", "$x$", "\"q\"", "\\", "//c"}},
        {"testEcho \"$tricky$\"", {"testEcho", "$x$ \"q\" \\ //c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The recorder is shared by the cases of this loop, so earlier runs must go before the
        // size check.
        echo.runs.clear();
        Cmd::ExecuteCommand(c.text, true);
        ASSERT_EQ(echo.runs.size(), 1u);
        EXPECT_EQ(echo.runs[0], c.args);
    }
}

TEST_F(CmdSubstitution, InsertedSemicolonNeverSplits)
{
    // The buffer is split before values are inserted: the written semicolon separates two
    // commands, while the one inside the value stays in its argument.
    Cmd::BufferCommandText("testEcho $semi$; testEcho done", true);
    Cmd::ExecuteCommandBuffer();
    ASSERT_EQ(echo.runs.size(), 2u);
    EXPECT_EQ(echo.runs[0], (Strings{"testEcho", "a;b"}));
    EXPECT_EQ(echo.runs[1], (Strings{"testEcho", "done"}));
}

TEST_F(CmdSubstitution, OffLeavesReferences)
{
    Cmd::ExecuteCommand("testEcho $x$", false);
    ASSERT_EQ(echo.runs.size(), 1u);
    EXPECT_EQ(echo.runs[0], (Strings{"testEcho", "$x$"}));
}

} // namespace
