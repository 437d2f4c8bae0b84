/*
 * Pins down the text handling of the compile report without a GL context: hand-written log lines
 * go through the parser of each driver family, and hand-written entries go through the source
 * listing. Both are driven by tables whose rows hold the input and the exact result, so a change
 * of a dash, caret or blank line in the listing shows up here. The warning for an unknown family
 * is checked through captured log text.
 */
#include "engine/renderer/program/GLSLCompileReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/sys/GLimp.h"

namespace {

struct ParseCase {
    GLDriverVendor vendor;
    const char* log;
    // -2 when the line gives no entry.
    int32_t line;
    // Not compared when line is -2, and neither is token.
    int32_t character;
    const char* token;
};

TEST(GLSLInfoLog, EachDriverFamilyReadsItsOwnLines)
{
    using enum GLDriverVendor;
    // Each log is a single line without a newline, because the loop below expects one entry whose
    // error equals the whole text. The rejected rows cover a number at the line's end, no number
    // at all, one too large for int32_t, and a place where digits are due but a letter stands.
    const ParseCase cases[] = {
        {ATI, "ERROR: 0:12: 'x' : undeclared identifier", 12, -1, ""},
        {Intel, "ERROR: 1:345: syntax error", 345, -1, ""},
        // A line that does not start with the set's characters takes its first number.
        {Intel, "WARNING: 0:7: unused", 0, -1, ""},
        {ATI, "ERROR: 0:12", -2, 0, ""},
        {ATI, "ERROR: ", -2, 0, ""},
        {ATI, "no numbers", -2, 0, ""},
        {ATI, "ERROR: 0:99999999999: too large", -2, 0, ""},
        {Mesa, "0:12(5): error: syntax error, unexpected IDENTIFIER", 12, 5, ""},
        {Mesa, "0:3: warning: no column", 3, -1, ""},
        {Mesa, "no colon", -2, 0, ""},
        {Mesa, "0:x(1): error", -2, 0, ""},
        {Mesa, "0:4(x): error", -2, 0, ""},
        {Nvidia, "0(12) : error C0000: syntax error, unexpected '}' at token \"}\"", 12, -1, "}"},
        {Nvidia, "0(3) : error C1008: undefined variable \"foo\"", 3, -1, "foo"},
        {Nvidia, "0(5) : warning C7050: no token", 5, -1, ""},
        // With one quote after the number the token runs from the number's end to it.
        {Nvidia, "0(8) : error at \"x", 8, -1, ") : error at "},
        {Nvidia, "0(5)", 5, -1, ""},
        {Nvidia, "0(5", -2, 0, ""},
        {Nvidia, "no parenthesis", -2, 0, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.log);
        std::vector<InfoLogEntry> entries = GLSL_ParseInfoLog(c.log, c.vendor);
        if (c.line == -2) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        // Has to be fatal: the checks after it read entries[0], which does not exist in an empty
        // vector.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].line, c.line);
        EXPECT_EQ(entries[0].character, c.character);
        EXPECT_EQ(entries[0].token, c.token);
        EXPECT_EQ(entries[0].error, c.log);
    }

    // Lines of a log are read in order.
    std::vector<InfoLogEntry> two = GLSL_ParseInfoLog("0:2(1): a\n\n0:1(4): b\n", GLDriverVendor::Mesa);
    // The blank line in the middle and the final newline add no entries.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].error, "0:2(1): a");
    EXPECT_EQ(two[1].line, 1);
}

TEST(GLSLInfoLog, AnUnknownFamilyWarnsOnceAndAnEmptyLogNotAtAll)
{
    CvarCapture capture;
    EXPECT_TRUE(GLSL_ParseInfoLog("0:2(1): a\n0:3(1): b\n", GLDriverVendor::Unknown).empty());
    EXPECT_EQ(CountOccurrences(capture.Text(), "Unable to parse shader info log errors: unknown format"), 1u);
    EXPECT_TRUE(GLSL_ParseInfoLog("", GLDriverVendor::Unknown).empty());
    // Still 1 after the second call: an empty log has no line to parse, so the warning is never
    // reached.
    EXPECT_EQ(CountOccurrences(capture.Text(), "Unable to parse"), 1u);
}

TEST(GLSLAnnotatedSource, NumbersLinesByTheirMarkersAndMarksErrors)
{
    struct Case {
        const char* title;
        const char* source;
        std::vector<InfoLogEntry> entries;
        std::string listing;
    };
    // Entries are given as line, column, token and error text. In the listings the number takes
    // six characters, so "abc" with neither column nor token gets 6 + 3 = 9 carets. An entry's
    // text is followed by a blank line, also between two entries of one line. The late and early
    // row shows that an entry for a line already passed is dropped.
    const Case cases[] = {
        {"a first #line 0", "#line 0\nfoo\nlast without end", {}, "   0: #line 0\n   1: foo\n"},
        {"a marker names its file after a blank", "a\n#line 10000 // common.glsl\nb\n#line 41\nc\n", {},
            "   0: a\n10000: #line 10000 // common.glsl\n10001: b\n  41: #line 41\n  42: c\n"},
        {"a column, after the line's tabs", "#line 10\n\tint x = y;\n", {{11, 9, "", "0:11(9): error"}},
            "  10: #line 10\n  11: \tint x = y;\n------\t--------^-\n0:11(9): error\n\n"},
        {"every occurrence of the token", "a + a;\n", {{0, -1, "a", "0(0) : error \"a\""}},
            "   0: a + a;\n------^---^-\n0(0) : error \"a\"\n\n"},
        {"neither column nor token", "abc\n", {{0, -1, "", "ERROR: 0:0: x"}},
            "   0: abc\n^^^^^^^^^\nERROR: 0:0: x\n\n"},
        {"a column past the line's end", "ab\n", {{0, 7, "", "e"}}, "   0: ab\n^^^^^^^^\ne\n\n"},
        {"entries strictly in log order", "a\nb\nc\n", {{2, -1, "", "late"}, {0, -1, "", "early"}},
            "   0: a\n   1: b\n   2: c\n^^^^^^^\nlate\n\n"},
        {"two entries of one line", "x\n", {{0, -1, "", "one"}, {0, -1, "", "two"}},
            "   0: x\n^^^^^^^\none\n\n^^^^^^^\ntwo\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(GLSL_AnnotatedSource(c.source, c.entries), c.listing);
    }
}

} // namespace
