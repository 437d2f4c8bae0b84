/*
 * Turns one typed byte, plus any continuation bytes it pulls through readNext, into code points.
 * The mode kept between calls settles how bytes above 127 are read; ASCII passes through unchanged
 * and leaves it alone.
 */
#include "engine/core/console/CursesInputDecoder.h"

#include <string>

#include "engine/core/string/Utf8.h"

std::vector<char32_t> CursesInputDecoder::Decode(int byte, const std::function<int()>& readNext)
{
    // 192 and 193 could only start overlong forms, and 245 up would pass 0x10FFFF, so neither
    // range counts as a lead.
    const bool isLead = byte >= 194 && byte <= 244;
    if (!isLead) {
        if (m_mode == Mode::Undecided && byte > 127)
            m_mode = Mode::SingleByte;
        if (m_mode == Mode::UTF8 && byte > 127)
            return {};
        return { static_cast<char32_t>(byte) };
    }
    if (m_mode == Mode::SingleByte)
        return { static_cast<char32_t>(byte) };
    const int announced = byte <= 223 ? 1 : byte <= 239 ? 2 : 3;
    std::string bytes(1, static_cast<char>(byte));
    // Each byte read so far as a code point of its own.
    auto asBytes = [&] {
        std::vector<char32_t> typed;
        // Plain char may be signed; without the cast 0xe2 could become a huge code point.
        for (char c : bytes)
            typed.push_back(static_cast<unsigned char>(c));
        return typed;
    };
    for (int i = 0; i < announced; ++i) {
        const int next = readNext();
        if (next >= 128 && next <= 191) {
            // One continuation settles it: 0xe2 0x82 and then silence is dropped even as the first
            // input.
            m_mode = Mode::UTF8;
            bytes.push_back(static_cast<char>(next));
            continue;
        }
        if (next < 0) {
            // An incomplete sequence: dropped in UTF-8 mode, else the bytes as they are.
            if (m_mode == Mode::UTF8)
                return {};
            m_mode = Mode::SingleByte;
            return asBytes();
        }
        m_mode = Mode::SingleByte;
        std::vector<char32_t> typed = asBytes();
        typed.push_back(static_cast<char32_t>(next));
        return typed;
    }
    return { static_cast<char32_t>(Str::UTF8CodePoint(bytes.c_str())) };
}
