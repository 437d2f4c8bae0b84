/*
 * Pins the text helpers declared in String.h to literal cases, mostly in tables that pair an input
 * with the result expected from it. A loop hands each row to the function under test and names the
 * row in the failure message. Separate tests pass buffers without a terminating NUL, so that a
 * helper relying on one instead of the given length would show up. Bytes above 0x7F and pairs that
 * differ only by the ASCII case bit guard the rule that folding touches letters alone. No state is
 * shared between the tests, so they can run in any order.
 */
#include "engine/core/string/String.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

TEST(StrParseInt, Table)
{
    // `value` counts only when `ok` is true; the refused rows carry 0 as filler.
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // The range rows sit on both edges of int. 2147483648 is one above INT_MAX and refused, while
    // -2147483648 is accepted although its magnitude is the same, so the sign has to be part of
    // the range test. 21474836470 is INT_MAX with one more digit, and the row of twenty nines does
    // not fit 64 bits either.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+5", true, 5},
        {"42", true, 42},
        {"007", true, 7},
        {"-2147483648", true, INT_MIN},
        {"2147483647", true, INT_MAX},
        {"+2147483647", true, INT_MAX},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"21474836470", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"12a", false, 0},
        {"0x10", false, 0},
        {"--1", false, 0},
        {"+-1", false, 0},
        {"1.0", false, 0},
        {"\xd9\xa3", false, 0}, // an Arabic-Indic digit is not a digit here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects 12345, so a true result that never wrote `out` fails the comparison
        // below.
        int out = 12345;
        bool ok = Str::ParseInt(out, c.text);
        EXPECT_EQ(ok, c.ok);
        // After a refusal `out` may hold a partial value, so it is compared only when both sides
        // agree on success.
        if (ok && c.ok) {
            EXPECT_EQ(out, c.value);
        }
    }
}

TEST(StrParseInt, ReadsOnlyTheGivenLength)
{
    // The 'x' directly behind the two counted bytes would make the text invalid if it were read,
    // and there is no NUL to stop at.
    const char buffer[] = {'1', '2', 'x'};
    int out = 0;
    ASSERT_TRUE(Str::ParseInt(out, Str::StringRef(buffer, 2)));
    EXPECT_EQ(out, 12);
}

TEST(StrAffixes, Table)
{
    struct Case {
        const char* affix;
        const char* text;
        bool prefix, suffix, iprefix, isuffix;
    };
    // Exact and case-ignoring results stand side by side, so "AB" against "abc" must fail as a
    // prefix yet pass as an iprefix. In the row with "T\xc9" the T folds to t while 0xC9 has to
    // match as it is. '_' (0x5F) and 0x7F differ only in bit 0x20, which catches folding done by
    // masking that bit on any byte.
    const Case cases[] = {
        {"", "", true, true, true, true},
        {"", "abc", true, true, true, true},
        {"abc", "abc", true, true, true, true},
        {"ab", "abc", true, false, true, false},
        {"bc", "abc", false, true, false, true},
        {"AB", "abc", false, false, true, false},
        {"BC", "abc", false, false, false, true},
        {"abcd", "abc", false, false, false, false},
        {"\xc9", "\xe9t", false, false, false, false}, // no folding above ASCII
        {"\xe9", "\xe9t\xc9", true, false, true, false},
        {"T\xc9", "\xe9t\xc9", false, false, false, true},
        {"_", "\x7f", false, false, false, false},
        {"@", "`", false, false, false, false}, // '@' and '`' differ by the case bit but are not letters
    };
    for (const Case& c : cases) {
        // Both strings go into the trace, because the same text appears in many rows.
        SCOPED_TRACE(std::string(c.affix) + " | " + c.text);
        EXPECT_EQ(Str::IsPrefix(c.affix, c.text), c.prefix);
        EXPECT_EQ(Str::IsSuffix(c.affix, c.text), c.suffix);
        EXPECT_EQ(Str::IsIPrefix(c.affix, c.text), c.iprefix);
        EXPECT_EQ(Str::IsISuffix(c.affix, c.text), c.isuffix);
    }
}

TEST(StrAffixes, LongerAffixIsRefusedWithoutReadingPastTheText)
{
    // Under ASan a read past `text` would be caught: the reference covers two bytes only.
    const char text[] = {'a', 'b'};
    Str::StringRef ref(text, 2);
    // Each affix agrees with the text on both of its bytes, from the front or from the back, so
    // only the length can decide the refusal.
    EXPECT_FALSE(Str::IsPrefix("abc", ref));
    EXPECT_FALSE(Str::IsSuffix("xab", ref));
    EXPECT_FALSE(Str::IsIPrefix("ABC", ref));
    EXPECT_FALSE(Str::IsISuffix("XAB", ref));
}

TEST(StrCase, EqualityAndLoweringFoldAsciiOnly)
{
    EXPECT_TRUE(Str::IsIEqual("Name", "nAME"));
    EXPECT_FALSE(Str::IsIEqual("name", "names"));
    // 0xC9 and 0xE9 are an upper and lower case pair in Latin-1, but count as different bytes
    // here.
    EXPECT_FALSE(Str::IsIEqual("\xc9", "\xe9"));
    EXPECT_TRUE(Str::CharIEqual('Q', 'q'));
    // '[' (0x5B) and '{' (0x7B) are 0x20 apart like a letter pair and lie just past 'Z' and 'z',
    // so an upper bound set one too high fails here.
    EXPECT_FALSE(Str::CharIEqual('[', '{'));
    EXPECT_EQ(Str::ToLower("MiXeD 123 \xc9"), "mixed 123 \xc9");
}

TEST(StrCase, SubstringIgnoresAsciiCaseOnly)
{
    struct Case {
        const char* needle;
        const char* text;
        bool found;
    };
    // Matches are wanted at the start, in the middle and at the very end of the text. "passwords"
    // agrees up to the last byte of "rconPassword" and then needs one more, so the search must not
    // run over the end.
    const Case cases[] = {
        {"", "", true},
        {"", "abc", true},
        {"PASS", "rconPassword", true},
        {"word", "rconPassword", true},
        {"rcon", "rconPassword", true},
        {"passwords", "rconPassword", false},
        {"abc", "ab", false},
        {"\xc9", "caf\xe9", false}, // no folding above ASCII
        {"@", "`", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.needle) + " | " + c.text);
        EXPECT_EQ(Str::IsISubstring(c.needle, c.text), c.found);
    }
}

TEST(StrParseBool, Table)
{
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    const Case cases[] = {
        {"1", true, true},
        {"on", true, true},
        {"yes", true, true},
        {"true", true, true},
        {"enable", true, true},
        {"0", true, false},
        {"off", true, false},
        {"no", true, false},
        {"false", true, false},
        {"disable", true, false},
        // Letter case counts, and nothing is trimmed or read as a number.
        {"ON", false, false},
        {"True", false, false},
        {"", false, false},
        {" 1", false, false},
        {"1 ", false, false},
        {"2", false, false},
        {"01", false, false},
        {"enabled", false, false},
        {"of", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from both values shows that a refused word leaves `out` alone; with a single
        // start value, a stray write of that same value would go unnoticed.
        for (bool initial : {false, true}) {
            bool out = initial;
            EXPECT_EQ(Str::ParseBool(out, c.text), c.ok);
            EXPECT_EQ(out, c.ok ? c.value : initial);
        }
    }
}

TEST(StrParseBool, ReadsOnlyTheGivenLength)
{
    // The first two bytes spell "on"; taking in the third would give "one", which is not an
    // accepted word.
    const char buffer[] = {'o', 'n', 'e'};
    bool out = false;
    EXPECT_TRUE(Str::ParseBool(out, Str::StringRef(buffer, 2)));
    EXPECT_TRUE(out);
}

TEST(StrHex, DigitsRoundTripInBothCases)
{
    // HexDigit is compared with the lower-case row only, since it never produces capitals, while
    // FromHexDigit has to accept both rows.
    const char lower[] = "0123456789abcdef";
    const char upper[] = "0123456789ABCDEF";
    for (int value = 0; value < 16; ++value) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Str::HexDigit(value), lower[value]);
        EXPECT_EQ(Str::FromHexDigit(lower[value]), value);
        EXPECT_EQ(Str::FromHexDigit(upper[value]), value);
    }
}

} // namespace
