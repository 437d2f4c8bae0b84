/*
 * Checks the colour-code parser token by token, then the functions that strip codes, count visible
 * characters and turn a colour back into a code. Tokens runs the parser and copies what it yields
 * into Seen records, which the parser tests inspect and the strip table uses to rebuild its own
 * expected results. The last test closes the loop: a colour written as a code must parse back to
 * nearly the same colour.
 */
#include "engine/core/string/Color.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Color::Rgba;
using Color::TokenKind;

// Owns a copy of the token's bytes. A parser token only points into the parsed text, while a Seen
// stays usable after that text is gone.
struct Seen {
    TokenKind kind;
    std::string bytes;
    Rgba color;
};

std::vector<Seen> Tokens(Str::StringRef text, Rgba defaultColor = Color::kWhite)
{
    std::vector<Seen> seen;
    for (const Color::Token& token : Color::Parser(text, defaultColor))
        seen.push_back({token.kind, std::string(token.begin, token.end), token.color});
    return seen;
}

// The tolerance is needed because some expected values are rounded decimals: 0x80 is 128 / 255 =
// 0.50196078..., written as 0.501961 in the code table.
void ExpectNear(const Rgba& actual, const Rgba& expected)
{
    EXPECT_NEAR(actual.red, expected.red, 1e-5);
    EXPECT_NEAR(actual.green, expected.green, 1e-5);
    EXPECT_NEAR(actual.blue, expected.blue, 1e-5);
    EXPECT_NEAR(actual.alpha, expected.alpha, 1e-5);
}

TEST(ColorParser, CodeTable)
{
    struct Case {
        const char* text;
        TokenKind kind;
        // Length of the first token only. For "^xF0" it is 1, because the incomplete code leaves
        // just the caret as a token and the characters after it become tokens of their own.
        int bytes;
        Rgba color;
    };
    const Case cases[] = {
        {"^^", TokenKind::Escape, 2, {}},
        {"^*", TokenKind::Color, 2, {0.25f, 0.5f, 0.75f, 0}},
        {"^0", TokenKind::Color, 2, {0.2f, 0.2f, 0.2f, 1}},
        {"^1", TokenKind::Color, 2, {1, 0, 0, 1}},
        {"^7", TokenKind::Color, 2, {1, 1, 1, 1}},
        {"^:", TokenKind::Color, 2, {0.75f, 0.75f, 0.75f, 1}},
        {"^?", TokenKind::Color, 2, {0.5f, 0, 0, 1}},
        {"^@", TokenKind::Color, 2, {0.5f, 0.25f, 0, 1}},
        {"^A", TokenKind::Color, 2, {1, 0.6f, 0.1f, 1}},
        {"^a", TokenKind::Color, 2, {1, 0.6f, 0.1f, 1}},
        {"^O", TokenKind::Color, 2, {1, 1, 0.5f, 1}},
        {"^o", TokenKind::Color, 2, {1, 1, 0.5f, 1}},
        {"^xF0F", TokenKind::Color, 5, {1, 0, 1, 1}},
        {"^Xf0f", TokenKind::Color, 5, {1, 0, 1, 1}},
        {"^x888", TokenKind::Color, 5, {8 / 15.0f, 8 / 15.0f, 8 / 15.0f, 1}},
        {"^#FF8000", TokenKind::Color, 8, {1, 0.501961f, 0, 1}},
        {"^#ff8000", TokenKind::Color, 8, {1, 0.501961f, 0, 1}},
        // Anything else leaves the caret as a character of its own.
        {"^", TokenKind::Character, 1, {}},
        {"^P", TokenKind::Character, 1, {}},
        {"^p", TokenKind::Character, 1, {}},
        {"^/", TokenKind::Character, 1, {}},
        {"^ ", TokenKind::Character, 1, {}},
        {"^xF0", TokenKind::Character, 1, {}},
        {"^xF0G", TokenKind::Character, 1, {}},
        {"^#FF800", TokenKind::Character, 1, {}},
        {"^#FF800G", TokenKind::Character, 1, {}},
        {"^\xC3\xA9", TokenKind::Character, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // This default colour appears only in the "^*" row, so a parser that ignored the default
        // passed to it, or answered "^*" with white, would fail there.
        std::vector<Seen> seen = Tokens(c.text, {0.25f, 0.5f, 0.75f, 0});
        // Must come before seen[0], which an empty vector does not have. A failed ASSERT leaves
        // the whole test, so the remaining rows are not run.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].kind, c.kind);
        EXPECT_EQ(seen[0].bytes.size(), static_cast<size_t>(c.bytes));
        ExpectNear(seen[0].color, c.color);
    }
}

TEST(ColorParser, EveryPaletteCharacterSelectsItsEntry)
{
    // These are 32 consecutive ASCII characters in palette order, so a code's index is its
    // distance from '0': 'A' is 65 - 48 = 17. The size check below keeps the loop from indexing
    // past the palette if the two ever differ in length.
    const std::string codes = "0123456789:;<=>?@ABCDEFGHIJKLMNO";
    ASSERT_EQ(codes.size(), Color::Palette.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        std::string text = std::string("^") + codes[i];
        SCOPED_TRACE(text);
        std::vector<Seen> seen = Tokens(text);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, TokenKind::Color);
        // Compared exactly rather than with ExpectNear, since the token should carry the palette
        // entry itself and no arithmetic lies between them.
        EXPECT_EQ(seen[0].color, Color::Palette[i]);
    }
}

TEST(ColorParser, CharactersAreWholeUtf8Sequences)
{
    // Sequences of one, two, three and four bytes, with a colour code between the last two, make
    // five tokens. A parser that went byte by byte would yield more.
    std::vector<Seen> seen = Tokens("a\xC3\xA9\xE2\x82\xAC^1\xF0\x9F\x98\x80");
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].bytes, "\xC3\xA9");
    EXPECT_EQ(seen[2].bytes, "\xE2\x82\xAC");
    EXPECT_EQ(seen[3].kind, TokenKind::Color);
    EXPECT_EQ(seen[4].bytes, "\xF0\x9F\x98\x80");
}

TEST(ColorParser, StopsAtTheEndOfTheReference)
{
    // "^1" cut after its caret is a plain caret; the bytes after the reference are not read.
    const char buffer[] = {'a', '^', '1'};
    // The length of 2 hides the '1' that is present in the buffer. Reading past the reference
    // would turn these same bytes into a colour token and fail the kind check.
    std::vector<Seen> seen = Tokens(Str::StringRef(buffer, 2));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].kind, TokenKind::Character);
    EXPECT_EQ(seen[1].bytes, "^");
    // A lead byte cut by the end is a character of the bytes present.
    const char wide[] = {'\xE2', '\x82', '\xAC'};
    seen = Tokens(Str::StringRef(wide, 2));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bytes, "\xE2\x82");
    // And the NUL ends the text even inside the reference.
    EXPECT_EQ(Tokens(std::string_view("ab\0cd", 5)).size(), 2u);
}

TEST(ColorStrip, Table)
{
    struct Case {
        const char* text;
        const char* stripped;
        // Counts characters, not bytes: the accented "caf\xC3\xA9" row expects 6 for four letters,
        // a space and one three-byte sign, although its stripped text has 9 bytes.
        int visible;
    };
    // Carets pair up from the left. In "^^^1x" the first two form an escape that shows one caret,
    // the third starts "^1", and only "^x" remains, with 2 visible characters.
    const Case cases[] = {
        {"", "", 0},
        {"plain", "plain", 5},
        {"^^1", "^1", 2},
        {"^7abc", "abc", 3},
        {"^1red^*default", "reddefault", 10},
        {"^xF0F!", "!", 1},
        {"^xF0", "^xF0", 4},
        {"^#FF8000orange", "orange", 6},
        {"^#FF80", "^#FF80", 6},
        {"end^", "end^", 4},
        {"^^^^", "^^", 2},
        {"^^^1x", "^x", 2},
        {"^a^A^z", "^z", 2},
        {"caf\xC3\xA9 ^2\xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", 6},
        // A lead byte takes the bytes after it, caret included, without checking their form.
        {"\xE2^1x", "\xE2^1x", 2},
        {"\xC3^1", "\xC3^1", 2},
        {"0123456789abcdef^1", "0123456789abcdef", 16},
        {"0123456^1789abcdef", "0123456789abcdef", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Color::StripColors(c.text), c.stripped);
        EXPECT_EQ(Color::StrlenNocolor(c.text), c.visible);
        // Stripping and counting agree with the token parser.
        std::string rebuilt;
        int count = 0;
        for (const Seen& token : Tokens(c.text)) {
            if (token.kind == TokenKind::Character)
                rebuilt += token.bytes, ++count;
            // An escape token spans both carets but shows one, so a single '^' is added here
            // instead of the token's bytes.
            if (token.kind == TokenKind::Escape)
                rebuilt += '^', ++count;
        }
        EXPECT_EQ(rebuilt, c.stripped);
        EXPECT_EQ(count, c.visible);
    }
    // An empty reference may have no storage at all.
    EXPECT_EQ(Color::StripColors(Str::StringRef()), "");
    EXPECT_EQ(Color::StrlenNocolor(Str::StringRef()), 0);
    EXPECT_TRUE(Tokens(Str::StringRef()).empty());
}

TEST(ColorToString, Table)
{
    struct Case {
        Rgba color;
        const char* code;
    };
    // The expected codes follow from scaling each component by 255 and dropping the fraction: 0.5
    // gives 127.5, then 127, or 7f. The short form appears when each byte repeats its hex digit,
    // as 0.2, 0.4 and 0.6 give 33, 66 and 99, hence "^x369". Alpha leaves no trace in the code.
    const Case cases[] = {
        {{1, 0, 0, 1}, "^xf00"},
        {{1, 0.5f, 0, 1}, "^#ff7f00"},
        {{0, 0, 0, 0}, "^x000"},
        {{1, 1, 1, 0.5f}, "^xfff"},
        {{0.2f, 0.4f, 0.6f, 1}, "^x369"},
        {{0.5f, 0.25f, 0, 1}, "^#7f3f00"},
        {{2, 0, 0, 1}, "^#fe0000"},   // 510 keeps its low 8 bits
        {{-1, 0, 0, 1}, "^#010000"},  // -255 likewise
        {{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, 1}, "^x000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Color::ToString(c.color), c.code);
    }
}

TEST(ColorToString, RoundTripsThroughTheParser)
{
    // The low 12 bits of i hold three 4-bit components, red lowest. For i = 35 red is 3 / 15,
    // green 2 / 15 and blue 0. The step of 7 samples 586 of the 4096 combinations.
    for (int i = 0; i < 4096; i += 7) {
        Rgba color{(i & 15) / 15.0f, ((i >> 4) & 15) / 15.0f, ((i >> 8) & 15) / 15.0f, 1};
        std::string code = Color::ToString(color);
        SCOPED_TRACE(code);
        std::vector<Seen> seen = Tokens(code);
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_EQ(seen[0].kind, TokenKind::Color);
        // Fifteenths suit the short code, since n / 15 of 255 is n * 17, a byte with two equal hex
        // digits. Other values could lose up to a 255th to truncation and miss the tolerance.
        ExpectNear(seen[0].color, color);
    }
}

} // namespace
