#include "engine/core/string/Utf8.h"

#include <gtest/gtest.h>

namespace {

std::string Hex(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof(digits), "%02X ", c);
        out += digits;
    }
    return out;
}

TEST(Utf8To32, Table)
{
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    const Case cases[] = {
        {"", U""},
        {"abc", U"abc"},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
        // Overlong forms: each is one replacement.
        {"\xC0\x80", U"\uFFFD"},
        {"\xC1\xBF", U"\uFFFD"},
        {"\xE0\x9F\xBF", U"\uFFFD"},
        {"\xF0\x8F\xBF\xBF", U"\uFFFD"},
        // Above the Unicode range.
        {"\xF4\x90\x80\x80", U"\uFFFD"},
        {"\xF7\xBF\xBF\xBF", U"\uFFFD"},
        // Truncated at the end of the input.
        {"\xE2\x82", U"\uFFFD"},
        {"x\xF0\x9F\x98", U"x\uFFFD"},
        // A byte that cannot lead, then decoding goes on.
        {"\x80" "a", U"\uFFFDa"},
        {"\xBF\x80", U"\uFFFD\uFFFD"},
        {"\xF8\xFF" "a", U"\uFFFD\uFFFDa"},
        // A sequence broken by a byte of another form resumes at that byte.
        {"\xE2" "A", U"\uFFFDA"},
        {"\xE2\x82" "A", U"\uFFFDA"},
        {"\xC3\xC3\xA9", U"\uFFFD\u00E9"},
        // Surrogates from a three-byte sequence are passed on as they are.
        {"\xED\xA0\x80", std::u32string(1, char32_t{0xD800})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(Str::UTF8To32(c.bytes.data(), c.bytes.size()), c.expected);
    }
}

TEST(Utf32To8, Table)
{
    struct Case {
        char32_t codePoint;
        std::string expected;
    };
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.codePoint));
        EXPECT_EQ(Hex(Str::UTF32To8(&c.codePoint, 1)), Hex(c.expected));
    }
}

TEST(Utf32To8, RoundTripsEveryScalarValue)
{
    std::u32string all;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c < 0xD800 || c > 0xDFFF)
            all += c;
    }
    std::string bytes = Str::UTF32To8(all.data(), all.size());
    EXPECT_EQ(Str::UTF8To32(bytes.data(), bytes.size()), all);
}

TEST(Utf8Width, Table)
{
    struct Case {
        const char* text;
        int width;
        int codePoint;
    };
    const Case cases[] = {
        {"", 1, 0},
        {"a", 1, 'a'},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xE2", 1, 0x62}, // cut by the NUL: the lead byte alone, its low 7 bits
        {"\xE2\x82", 2, (0x2 << 6) | 0x02},
        {"\x80", 1, 0x00},
        {"\xC1\x81", 1, 0x41}, // 0xC1 cannot lead
        {"\xF5\x80\x80\x80", 1, 0x75},
        {"\xC3" "A", 2, (0x03 << 6) | 0x01}, // continuation bytes are not checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.text));
        EXPECT_EQ(Str::UTF8Width(c.text), c.width);
        EXPECT_EQ(Str::UTF8CodePoint(c.text), c.codePoint);
    }
    EXPECT_EQ(Str::UTF8Width(nullptr), 0);
}

} // namespace
