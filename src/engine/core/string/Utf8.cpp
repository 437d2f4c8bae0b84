/*
 * Converts between UTF-8 and UTF-32 and reads single characters in place. The in-place readers
 * take their width from the lead byte and shorten it at a NUL or limit, without checking the
 * continuation bytes. The converters work on counted input and put U+FFFD where a value or
 * sequence is invalid. They keep no state between calls.
 */
#include "engine/core/string/Utf8.h"

namespace Str {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// 0xC0 and 0xC1 could only begin overlong forms and 0xF5 upwards only values above 0x10FFFF, so
// they count 1, as does a stray continuation byte.
int WidthOfLead(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

void AppendUTF8(std::string& out, char32_t c)
{
    if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

namespace detail {

int UTF8WidthBounded(const char* p, const char* limit)
{
    if (!p || p >= limit)
        return 0;
    int width = WidthOfLead(static_cast<unsigned char>(*p));
    // `limit` is tested before the byte is read, so nothing at or past it is touched.
    for (int i = 1; i < width; ++i) {
        if (p + i >= limit || p[i] == '\0')
            return i;
    }
    return width;
}

} // namespace detail

int UTF8Width(const char* p)
{
    if (!p)
        return 0;
    int width = WidthOfLead(static_cast<unsigned char>(*p));
    // Going byte by byte matters: p[i] is read only after all bytes before it proved not to be
    // NUL.
    for (int i = 1; i < width; ++i) {
        if (p[i] == '\0')
            return i;
    }
    return width;
}

int UTF8CodePoint(const char* p)
{
    int width = UTF8Width(p);
    if (width == 0)
        return 0;
    // Indexed by width; entry 0 is never used, as width 0 has returned. A sequence cut short by
    // the NUL takes the mask of its shortened width, so a lone 0xC3 reads as 0x43.
    static constexpr int kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    int value = static_cast<unsigned char>(p[0]) & kLeadMask[width];
    for (int i = 1; i < width; ++i)
        value = value * 64 + (static_cast<unsigned char>(p[i]) & 0x3F);
    return value;
}

std::string UTF32To8(const char32_t* codePoints, size_t count)
{
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        AppendUTF8(out, codePoints[i]);
    return out;
}

std::u32string UTF8To32(const char* bytes, size_t count)
{
    std::u32string out;
    // Each code point uses up at least one byte, so `count` is enough.
    out.reserve(count);
    size_t i = 0;
    while (i < count) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += lead;
            ++i;
            continue;
        }
        int length;
        char32_t value;
        char32_t smallest;
        // Wider lead ranges than in WidthOfLead let an invalid sequence be consumed whole: 0xC0
        // 0x80 decodes to 0, falls below `smallest` and gives one U+FFFD, not two.
        if (lead >= 0xC0 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4, value = lead & 0x07, smallest = 0x10000;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        ++i;
        bool complete = true;
        // For 0xE2 0x82 0x41 the loop stops at 0x41, giving one U+FFFD and then 'A'.
        for (int k = 1; k < length; ++k, ++i) {
            if (i >= count || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
                // Resume at the offending byte: it may begin a character of its own.
                complete = false;
                break;
            }
            value = value * 64 + (static_cast<unsigned char>(bytes[i]) & 0x3F);
        }
        if (!complete || value < smallest || value > 0x10FFFF)
            out += kReplacement;
        else
            out += value;
    }
    return out;
}

} // namespace Str
