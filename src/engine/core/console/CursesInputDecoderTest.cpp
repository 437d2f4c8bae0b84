/*
 * Checks the decoder against a table of byte bursts, comparing both the code points typed and the
 * mode it ends in. Type plays the terminal for one burst, and the mode carries over from burst to
 * burst within a case.
 */
#include "engine/core/console/CursesInputDecoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Mode = CursesInputDecoder::Mode;

// Feeds the bytes as a terminal sends them: each one read first as a key, then as the
// continuation its lead waits for; -1 when nothing more came in time.
std::u32string Type(CursesInputDecoder& decoder, const std::vector<int>& bytes)
{
    std::u32string typed;
    size_t next = 0;
    // Shares next with the loop below, so a continuation byte that Decode takes is not fed again
    // as a key.
    auto read = [&] { return next < bytes.size() ? bytes[next++] : -1; };
    while (next < bytes.size()) {
        int key = bytes[next++];
        for (char32_t c : decoder.Decode(key, read))
            typed.push_back(c);
    }
    return typed;
}

TEST(CursesInputDecoder, FirstCharacterDecidesTheMode)
{
    struct Case {
        const char* name;
        std::vector<std::vector<int>> presses; // one burst each
        std::u32string typed;
        Mode mode;
    };
    // In the stray-byte case 0xc3 0xa9 settles on UTF-8 first; 0xa9 and 0xff then lead nothing and
    // add no text.
    const Case cases[] = {
        { "ASCII leaves it open", { { 'a', 'b' } }, U"ab", Mode::Undecided },
        { "é in UTF-8 is one character", { { 0xc3, 0xa9 }, { 'x' } }, U"éx", Mode::UTF8 },
        { "the single byte 233 is é too, single-byte from then on", { { 233 }, { 0xc3, 0xa9 } }, U"é\u00c3\u00a9",
            Mode::SingleByte },
        { "a byte above 127 that leads nothing", { { 0xa9 }, { 0xe2, 0x82, 0xac } }, U"\u00a9\u00e2\u0082\u00ac",
            Mode::SingleByte },
        { "a lead followed by another byte", { { 0xe2, 'a' } }, U"\u00e2a", Mode::SingleByte },
        { "in UTF-8 mode an incomplete sequence is dropped", { { 0xe2, 0x82, 0xac }, { 0xe2, 0x82 }, { 'z' } }, U"€z",
            Mode::UTF8 },
        { "in UTF-8 mode a stray byte above 127 is dropped", { { 0xc3, 0xa9 }, { 0xa9 }, { 0xff } }, U"é", Mode::UTF8 },
        { "four bytes", { { 0xf0, 0x9f, 0x98, 0x80 } }, U"😀", Mode::UTF8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, since a mode once decided would colour the next one.
        CursesInputDecoder decoder;
        std::u32string typed;
        // The end of a burst stands for the timeout: 233 alone gets -1, though 0xc3 follows in the
        // next press.
        for (const auto& press : c.presses)
            typed += Type(decoder, press);
        EXPECT_EQ(typed, c.typed);
        EXPECT_EQ(decoder.GetMode(), c.mode);
    }
}

} // namespace
