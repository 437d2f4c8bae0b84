/*
 * Runs both tokenisers and the two skip helpers over short texts and checks the tokens as well as
 * where the cursor ends up. AllTokens drives a parser until its cursor becomes null, and the table
 * tests compare the collected list with the expected one. Further tests step the cursor by hand to
 * pin line ends, the end of the text and the 1023-character limit. The last test reads the scripts
 * of an installed game package, and is skipped where that package is absent.
 */
#include "engine/core/string/Tokenizer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;
using Parser = const char* (*)(const char**, bool);

// Every token up to the end of the text, the empty tokens of line ends included.
Strings AllTokens(Parser parse, const char* text, bool allowLineBreaks)
{
    Strings tokens;
    const char* cursor = text;
    while (cursor) {
        // The copy is needed because the next call overwrites the buffer the returned pointer
        // refers to.
        std::string token = parse(&cursor, allowLineBreaks);
        // The call that finds the end returns "" and nulls the cursor, and that token is dropped.
        // An empty token with a live cursor is real: a line end, or a quoted "" in the text.
        if (cursor || !token.empty())
            tokens.push_back(token);
    }
    return tokens;
}

// `tokens` is the whole list expected when line breaks are allowed.
struct ParseCase {
    const char* text;
    Strings tokens;
};

template <size_t N>
void ExpectTokens(Parser parse, const ParseCase (&cases)[N])
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AllTokens(parse, c.text, true), c.tokens);
    }
}

TEST(ParseExt, Tokens)
{
    // Several rows show which rule wins at the first byte. '-' starts a number only before a digit
    // or a point with a digit, so "-." splits in two. '/' and '*' start words, and '=' cannot
    // continue one, so "*=" and "/=" give two tokens each where "-=" gives one. "4e" keeps its
    // exponent letter without digits, and a byte above ASCII becomes a token by itself.
    const ParseCase cases[] = {
        {"a = -1.5e+3 x+=2 // c", {"a", "=", "-1.5e+3", "x", "+=", "2"}},
        {"-x", {"-", "x"}},
        {".5", {".5"}},
        {"1.", {"1."}},
        {"1.2.3", {"1.2.3"}},
        {"-.5 -. 3E7 4e", {"-.5", "-", ".", "3E7", "4e"}},
        {"$var:1", {"$var:1"}},
        {"textures/base/wall.tga", {"textures/base/wall.tga"}},
        {"*white", {"*white"}},
        {"a&&b||c<=d>=e==f!=g++ --h &= |= -= *= /=", {"a", "&&", "b", "||", "c", "<=", "d", ">=", "e", "==", "f", "!=", "g", "++", "--", "h", "&=", "|=", "-=", "*", "=", "/", "="}},
        {"{ } ( ) ,", {"{", "}", "(", ")", ","}},
        {"\"quoted string\" after", {"quoted string", "after"}},
        {"\"a\\\"b\"", {"a\\b"}},
        {"\"a\\b\"", {"a\\b"}},
        {"\"unclosed", {"unclosed"}},
        {"/* block */ x /*/ still comment */ y", {"x", "y"}},
        {"\xc3\xa9", {"\xc3", "\xa9"}},
        {"", {}},
    };
    ExpectTokens(COM_ParseExt, cases);
}

TEST(ParseExt, EndsAtTextEndWithNullCursor)
{
    const char* text = "a = 1 // c";
    const char* cursor = text;
    // Three calls take "a", "=" and "1". The fourth meets only the comment and nulls the cursor,
    // and the fifth shows that a null cursor may be passed again.
    for (int i = 0; i < 3; ++i)
        (void)COM_ParseExt(&cursor, true);
    EXPECT_STREQ(COM_ParseExt(&cursor, true), "");
    EXPECT_EQ(cursor, nullptr);
    EXPECT_STREQ(COM_ParseExt(&cursor, true), "");
}

TEST(ParseExt, StopsAtLineEnd)
{
    const char* text = "a\nb";
    const char* cursor = text;
    EXPECT_STREQ(COM_ParseExt(&cursor, false), "a");
    EXPECT_STREQ(COM_ParseExt(&cursor, false), "");
    // The empty token has already moved the cursor over the break to 'b', so the next call does
    // not report the same line end twice.
    EXPECT_EQ(cursor, text + 2);
    EXPECT_STREQ(COM_ParseExt(&cursor, false), "b");

    // A line break inside a block comment does not end the line; one after "//" does.
    EXPECT_EQ(AllTokens(COM_ParseExt, "/* one\ntwo */ z", false), (Strings{"z"}));
    // The "//" comment is skipped up to its line break but not over it, so the break still counts
    // and yields the empty token between "a" and "b".
    EXPECT_EQ(AllTokens(COM_ParseExt, "a // c\nb", false), (Strings{"a", "", "b"}));
}

TEST(ParseExt, NullCursorIsFatal)
{
    // The call runs in a child process, which must exit with status 1 and print the message to
    // stderr.
    EXPECT_EXIT((void)COM_ParseExt(nullptr, true), testing::ExitedWithCode(1), "COM_ParseExt: NULL data_p");
}

TEST(ParseEscaped, Tokens)
{
    // Quotes and comment openers matter only at the start of a token, so abc"def and a//b stay
    // whole. In the third row the first \" opens a literal section, the plain quote after hi is
    // kept, the second \" closes the section, and the next plain quote ends the string.
    const ParseCase cases[] = {
        {"abc\"def ghi", {"abc\"def", "ghi"}},
        {"\"a\\\"b\"", {"a\"b\""}},
        {"\"say \\\"hi\" there\\\"\" next", {"say \"hi\" there\"", "next"}},
        {"\"a\\b\" c", {"a\\b", "c"}},
        {"bind x \"+attack; wait\"", {"bind", "x", "+attack; wait"}},
        {"a//b /*c*/ d // e", {"a//b", "d"}},
        {"\"\"", {""}},
        {"w\x7f\xff z", {"w\x7f\xff", "z"}},
    };
    ExpectTokens(COM_ParseEscaped, cases);
}

TEST(ParseEscaped, UnclosedLiteralKeepsCursorOnEnd)
{
    const char* text = "\"a\\\"b\"";
    const char* cursor = text;
    EXPECT_STREQ(COM_ParseEscaped(&cursor, true), "a\"b\"");
    // Running out of text inside a quoted string leaves the cursor on the NUL; only a further call
    // would turn it null.
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(*cursor, '\0');
    const char* closed = "\"say \\\"hi\" there\\\"\"!";
    cursor = closed;
    (void)COM_ParseEscaped(&cursor, true);
    EXPECT_STREQ(cursor, "!");
}

TEST(Tokenizers, LongTokens)
{
    // Over-long words part the two tokenisers: COM_ParseExt keeps the first 1023 characters,
    // COM_ParseEscaped gives "". Both consume the whole word, so "next" follows either way.
    std::string text = std::string(2000, 'w') + " next";
    const char* cursor = text.c_str();
    EXPECT_EQ(std::string(COM_ParseExt(&cursor, true)), std::string(1023, 'w'));
    EXPECT_STREQ(COM_ParseExt(&cursor, true), "next");

    cursor = text.c_str();
    EXPECT_STREQ(COM_ParseEscaped(&cursor, true), "");
    EXPECT_STREQ(COM_ParseEscaped(&cursor, true), "next");

    // 1023 characters is the longest word that still fits.
    std::string exact = std::string(1023, 'e');
    cursor = exact.c_str();
    EXPECT_EQ(std::string(COM_ParseEscaped(&cursor, true)), exact);

    // Quoted text is cut at the limit in COM_ParseEscaped too, unlike a bare word.
    std::string quoted = "\"" + std::string(1500, 'q') + "\" tail";
    cursor = quoted.c_str();
    EXPECT_EQ(std::string(COM_ParseEscaped(&cursor, true)), std::string(1023, 'q'));
    EXPECT_STREQ(COM_ParseEscaped(&cursor, true), "tail");
}

TEST(Tokenizers, SkipHelpers)
{
    // The depth runs 1, 2, 1, 0, and the cursor stops right behind the brace that brings it back
    // to 0.
    const char* text = "{ a { b } c } d";
    const char* cursor = text;
    EXPECT_TRUE(SkipBracedSection(&cursor));
    EXPECT_STREQ(cursor, " d");
    const char* open = "{ a";
    cursor = open;
    EXPECT_FALSE(SkipBracedSection(&cursor));
    // A first token that is no brace leaves the depth at 0, so the helper returns true after that
    // one token and "{" stays unread.
    const char* word = "x {";
    cursor = word;
    EXPECT_TRUE(SkipBracedSection(&cursor));
    EXPECT_STREQ(cursor, " {");

    const char* lines = "rest of line\nnext";
    cursor = lines;
    COM_SkipRestOfLine(&cursor);
    EXPECT_STREQ(cursor, "next");
    // Without a line break the cursor stops on the NUL and does not become null.
    COM_SkipRestOfLine(&cursor);
    EXPECT_STREQ(cursor, "");
}

// Every material script and config of a real game-data package reads to its end, with its
// braces balanced, under both tokenisers.
TEST(Tokenizers, RealGameDataReadsToTheEnd)
{
    const std::filesystem::path package = "/usr/share/games/openarena/baseoa/pak6-patch085.pk3";
    if (!std::filesystem::exists(package))
        GTEST_SKIP() << "openarena-085-data is not installed";
    std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "vexmor-tokenizer-data";
    // A failed ASSERT returns before the cleanup at the end, so files of an earlier run may still
    // be here and would be counted.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The single quotes keep the shell from expanding the patterns, leaving them for unzip to
    // match inside the archive.
    std::string command = "unzip -qq -o '" + package.string() + "' 'scripts/*.shader' '*.cfg' -d '" + dir.string() + "'";
    // unzip exits with 11 when one of the patterns matches nothing.
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 11)) << command;

    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        // The cursors below point into this string, so it has to stay unchanged while they are in
        // use.
        std::string text = content.str();
        bool isShader = entry.path().extension() == ".shader";
        for (Parser parse : {COM_ParseExt, COM_ParseEscaped}) {
            const char* cursor = text.c_str();
            int depth = 0;
            int tokens = 0;
            while (cursor) {
                const char* before = cursor;
                std::string token = parse(&cursor, true);
                // With line breaks allowed each call has to advance or end the text; a cursor
                // standing still would keep the loop running for good.
                ASSERT_TRUE(!cursor || cursor > before) << "no progress at byte " << before - text.c_str();
                ASSERT_TRUE(!cursor || (cursor >= text.c_str() && cursor <= text.c_str() + text.size()));
                depth += token == "{" ? 1 : token == "}" ? -1 : 0;
                // Checked at each token, since a stray '}' followed later by an extra '{' would
                // still add up to 0.
                ASSERT_GE(depth, 0) << "unbalanced '}' after token " << tokens;
                ++tokens;
            }
            // Only .shader files must close every brace; a .cfg file just may not close more than
            // it opened. The final empty token is counted as well, so more than 1 means that
            // something came before it.
            if (isShader) {
                EXPECT_EQ(depth, 0);
                EXPECT_GT(tokens, 1);
            }
        }
    }
    // unzip may match nothing and still be accepted above, and the loop would then pass without
    // reading a file.
    EXPECT_GT(files, 0);
    std::filesystem::remove_all(dir);
}

} // namespace
