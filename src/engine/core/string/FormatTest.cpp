/*
 * Checks Str::Format first on ordinary printf conversions, then on what it does when format and
 * arguments disagree: output that stops at a missing argument or an unfinished conversion, and
 * values shown in their natural form. The last test feeds malformed formats, mostly asking only
 * that nothing is thrown.
 */
#include "engine/core/string/Format.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Format, FormatsPrintfConversions)
{
    EXPECT_EQ(Str::Format("%s=%d (%.2f)", "x", 5, 1.5), "x=5 (1.50)");
    EXPECT_EQ(Str::Format("100%%"), "100%");
    EXPECT_EQ(Str::Format("%-4s|%4d|%04x|%+d|%c|%u", "ab", 7, 255, 3, 'z', 4000000000u), "ab  |   7|00ff|+3|z|4000000000");
    EXPECT_EQ(Str::Format("%s %s", std::string("owned"), std::string_view("view")), "owned view");
    // Each '*' takes an argument ahead of its value: 5 is the width for 42, and 1 the precision
    // for 2.25. That value is exact in binary, so it is a true tie and rounds to the even digit,
    // 2.2.
    EXPECT_EQ(Str::Format("%*d|%.*f", 5, 42, 1, 2.25), "   42|2.2");
    EXPECT_EQ(Str::Format("%lld %zu %ld", LLONG_MIN, size_t{7}, -1L), "-9223372036854775808 7 -1");
    EXPECT_EQ(Str::Format("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(Format, MissingArgumentEndsOutputBeforeIt)
{
    struct Case {
        std::string expected;
        std::string actual;
    };
    // The calls run while the table is being built, so an exception from one would end the test
    // before any row is compared.
    const Case cases[] = {
        {"a one b ", Str::Format("a %s b %d c", "one")},
        {"only ", Str::Format("only %s")},
        {"50% ", Str::Format("50%% %d%%")},
        {"", Str::Format("%*d", 5)}, // the width takes the only argument
        {"x=1 y=", Str::Format("x=%d y=%d z=%d", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Format, ConversionCutByTheEndOfTheFormatIsDropped)
{
    EXPECT_EQ(Str::Format("100%"), "100");
    EXPECT_EQ(Str::Format("%d and %", 3), "3 and ");
    // Flag and width are present but no type character follows, so "%-5" disappears while the
    // literal text before it stays.
    EXPECT_EQ(Str::Format("%d and %-5", 3), "3 and ");
}

TEST(Format, MismatchedArgumentIsShownInItsNaturalForm)
{
    struct Case {
        std::string expected;
        std::string actual;
    };
    // The rows cover both directions of mismatch, and "%*d" with "wide" shows that an unusable
    // width argument is still consumed: the value printed is the 3 after it.
    const Case cases[] = {
        {"n=abc!", Str::Format("n=%d!", "abc")},
        {"n=5!", Str::Format("n=%s!", 5)},
        {"n=1.5!", Str::Format("n=%s!", 1.5)},
        {"n=1.5!", Str::Format("n=%d!", 1.5)},
        {"n=5!", Str::Format("n=%f!", 5)},
        {"n=  abc|", Str::Format("n=%5d|", "abc")},
        {"n=abc  |", Str::Format("n=%-5x|", "abc")},
        {"n=x 2", Str::Format("n=%c %d", "x", 2)},
        {"w=3", Str::Format("w=%*d", "wide", 3)},
        // An unknown conversion shows its argument, and the rest goes on.
        {"q=7 r=8", Str::Format("q=%y r=%d", 7, 8)},
        // The good conversions around a bad one are formatted as usual.
        {"1 two 3.50", Str::Format("%d %d %.2f", 1, "two", 3.5)},
        {"true", Str::Format("%s", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Format, NeverThrowsOnHostileFormats)
{
    const char* formats[] = {"%", "%%%", "%99999999999d", "%.99999999999f", "%1$s %s", "%0$d", "%5$d", "%n", "%ls",
        "%-+ #0'10.5hhd", "%*.*s", "%p", "%\xff", "%hhhhhhhhhhhhd"};
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        EXPECT_NO_THROW((void)Str::Format(format, 1, "two", 3.0));
        // Repeated with no arguments, so that the same formats also meet the missing-argument
        // path.
        EXPECT_NO_THROW((void)Str::Format(format));
    }
    EXPECT_EQ(Str::Format("%1$s-%2$s", "a", "b"), "a-b");
    // Position 2 selects "b" and the space is copied; position 9 exceeds the two arguments and
    // ends the output there.
    EXPECT_EQ(Str::Format("%2$s %9$s", "a", "b"), "b ");
}

} // namespace
