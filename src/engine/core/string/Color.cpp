/*
 * Reads caret colour codes out of text and converts colours to codes and terminal numbers.
 * ClassifyCaret alone decides what a caret begins, and both ways through a text rely on it:
 * ParseToken yields one token at a time with its colour, for the iterator, while Walk passes whole
 * runs to a sink, for StripColors and StrlenNocolor. Text is read only below the limit EndOfText
 * finds, and tokens point into the caller's text.
 */
#include "engine/core/string/Color.h"

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/string/String.h"
#include "engine/core/string/Utf8.h"

namespace Color {

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool HexDigitsFollow(const char* p, const char* limit, int count)
{
    if (limit - p < count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!IsHexDigit(p[i]))
            return false;
    }
    return true;
}

const char* EndOfText(Str::StringRef text)
{
    if (text.empty())
        return text.data();
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul ? static_cast<const char*>(nul) : text.data() + text.size();
}

char FoldUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length counts bytes from the caret, and for a colour it also tells ParseCaret which form to
// read: 2, 5 or 8.
struct CaretCode {
    TokenKind kind;
    int length;
};

// What a caret at p (p < limit, *p == '^') begins. Every code is tested against limit, so a
// code cut by the end of the text leaves its caret as a plain character.
CaretCode ClassifyCaret(const char* p, const char* limit)
{
    if (limit - p < 2)
        return {TokenKind::Character, 1};
    char code = p[1];
    char folded = FoldUpper(code);
    if (code == '^')
        return {TokenKind::Escape, 2};
    // '0' to 'O' spans exactly 32 characters. X lies beyond it, so ^x never matches here and can
    // go on to the three-digit form.
    if (code == '*' || (folded >= '0' && folded <= 'O'))
        return {TokenKind::Color, 2};
    if ((code == 'x' || code == 'X') && HexDigitsFollow(p + 2, limit, 3))
        return {TokenKind::Color, 5};
    if (code == '#' && HexDigitsFollow(p + 2, limit, 6))
        return {TokenKind::Color, 8};
    return {TokenKind::Character, 1};
}

Token ParseCaret(const char* p, const char* limit, const Rgba& defaultColor)
{
    CaretCode code = ClassifyCaret(p, limit);
    Token token{p, p + code.length, code.kind, {}};
    if (code.kind != TokenKind::Color)
        return token;
    constexpr float kNibble = 0.06666667f;
    constexpr float kByte = 0.003921569f;
    auto byteAt = [&](int i) { return Str::FromHexDigit(p[i]) * 16 + Str::FromHexDigit(p[i + 1]); };
    switch (code.length) {
    case 2:
        if (p[1] == '*') {
            token.color = defaultColor;
        } else {
            // For ^a the folded letter gives 65 - 48 = 17. Accepted codes give 0 to 31, so the
            // modulo changes nothing for them.
            token.color = Palette[static_cast<size_t>(FoldUpper(p[1]) - '0') % Palette.size()];
        }
        break;
    case 5:
        token.color = {Str::FromHexDigit(p[2]) * kNibble, Str::FromHexDigit(p[3]) * kNibble,
            Str::FromHexDigit(p[4]) * kNibble, 1};
        break;
    default:
        token.color = {byteAt(2) * kByte, byteAt(4) * kByte, byteAt(6) * kByte, 1};
        break;
    }
    return token;
}

// A mask whose lowest set bit marks the first of the eight bytes (in memory order) that is
// a caret or has its high bit set: the only bytes that may start anything but a one-byte
// character. Bits above the lowest may be spurious (borrows of the zero-byte test).
uint64_t SpecialBytes(uint64_t word)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    // A caret byte becomes zero, and subtracting one from a zero byte sets its high bit. In ^_ the
    // borrow also flags the underscore, but only above the real hit.
    uint64_t carets = word ^ (kOnes * '^');
    uint64_t caretFound = (carets - kOnes) & ~carets & kHighs;
    return (word & kHighs) | caretFound;
}

// Walks the tokens of [p, limit) as ParseToken does, but lets plain ASCII pass in runs.
// sink.Run(begin, end, characters) gets text shown as it is; sink.Escape() each "^^".
template <typename Sink>
void Walk(const char* p, const char* limit, Sink& sink)
{
    static_assert(std::endian::native == std::endian::little, "SpecialBytes reads the first byte as the lowest");
    const char* run = p;
    size_t runCharacters = 0;
    while (true) {
        while (limit - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof(word));
            uint64_t special = SpecialBytes(word);
            if (special) {
                // The mark is the top bit of its byte, so a caret in the third byte sits at bit
                // 23, and 23 / 8 gives 2 plain bytes.
                int plain = std::countr_zero(special) / 8;
                p += plain;
                runCharacters += static_cast<size_t>(plain);
                break;
            }
            p += 8;
            runCharacters += 8;
        }
        if (p >= limit)
            break;
        auto c = static_cast<unsigned char>(*p);
        if (c != '^') {
            p += c < 0x80 ? 1 : Str::detail::UTF8WidthBounded(p, limit);
            ++runCharacters;
            continue;
        }
        CaretCode code = ClassifyCaret(p, limit);
        if (code.kind == TokenKind::Character) {
            ++p;
            ++runCharacters;
            continue;
        }
        // The run goes out before the code, which keeps the sink's output in order; it is empty
        // when codes adjoin.
        sink.Run(run, p, runCharacters);
        if (code.kind == TokenKind::Escape)
            sink.Escape();
        p += code.length;
        run = p;
        runCharacters = 0;
    }
    // Text after the last code has no further code to push it out.
    sink.Run(run, p, runCharacters);
}

} // namespace

TokenIterator::TokenIterator(const Parser& parser, const char* position)
    : m_parser(&parser)
    , m_token(ParseToken(parser, position))
{
}

TokenIterator& TokenIterator::operator++()
{
    // At the limit this yields the end token, whose null begin equals that of end(). The parser is
    // held by pointer and must outlive the iterator.
    m_token = ParseToken(*m_parser, m_token.end);
    return *this;
}

Parser::Parser(Str::StringRef text, Rgba defaultColor)
    : m_begin(text.data())
    , m_limit(EndOfText(text))
    , m_defaultColor(defaultColor)
{
}

Token ParseToken(const Parser& parser, const char* position)
{
    if (!position || position >= parser.Limit())
        return {};
    if (*position == '^')
        return ParseCaret(position, parser.Limit(), parser.DefaultColor());
    int width = Str::detail::UTF8WidthBounded(position, parser.Limit());
    return {position, position + width, TokenKind::Character, {}};
}

std::string StripColors(Str::StringRef text)
{
    // The result is never longer than the text, so it is written in place and cut to size.
    struct Sink {
        char* out;
        void Run(const char* begin, const char* end, size_t)
        {
            std::memcpy(out, begin, static_cast<size_t>(end - begin));
            out += end - begin;
        }
        void Escape() { *out++ = '^'; }
    };
    if (text.empty())
        return {};
    std::string out(text.size(), '\0');
    Sink sink{out.data()};
    Walk(text.data(), EndOfText(text), sink);
    // For ^1red^^ the sink writes red^, 4 of the 7 bytes.
    out.resize(static_cast<size_t>(sink.out - out.data()));
    return out;
}

int StrlenNocolor(Str::StringRef text)
{
    struct Sink {
        size_t count = 0;
        void Run(const char*, const char*, size_t characters) { count += characters; }
        void Escape() { ++count; }
    };
    Sink sink;
    Walk(text.data(), EndOfText(text), sink);
    return static_cast<int>(sink.count);
}

std::string ToString(const Rgba& color)
{
    // Components far outside 0..1 (or NaN) have no meaningful byte; 0 keeps the conversion
    // defined instead of overflowing the int.
    auto toByte = [](float component) {
        float scaled = component * 255;
        // The comparison is negated because NaN fails it and so lands here.
        if (!(std::fabs(scaled) < 2147483520.0f))
            return 0;
        return static_cast<int>(scaled) & 0xFF;
    };
    int red = toByte(color.red);
    int green = toByte(color.green);
    int blue = toByte(color.blue);
    std::string code;
    // A byte is a multiple of 17 when its two hex digits are equal: 51 is 0x33 and shortens to 3.
    // With 255, 127, 0 the 127 forces the long form.
    if (red % 17 == 0 && green % 17 == 0 && blue % 17 == 0) {
        code = "^x";
        code += Str::HexDigit(red / 17);
        code += Str::HexDigit(green / 17);
        code += Str::HexDigit(blue / 17);
        return code;
    }
    code = "^#";
    for (int value : {red, green, blue}) {
        code += Str::HexDigit(value >> 4);
        code += Str::HexDigit(value & 15);
    }
    return code;
}

int ToAnsi16(const Rgba& color)
{
    const float red = color.red;
    const float green = color.green;
    const float blue = color.blue;
    float max = std::max({ red, green, blue });
    float min = std::min({ red, green, blue });
    float delta = max - min;
    // Greys have no hue; returning here also keeps delta from being zero in the divisions below.
    if (delta <= 0) {
        if (max > 0.8f)
            return 15;
        if (max > 0.53f)
            return 7;
        if (max > 0.27f)
            return 8;
        return 0;
    }
    float saturation = delta / max;
    // Hue runs in sixths of the colour circle: red at 0, green at 2, blue at 4.
    float hue;
    if (red == max)
        hue = (green - blue) / delta;
    else if (green == max)
        hue = (blue - red) / delta + 2;
    else
        hue = (red - green) / delta + 4;

    int base;
    // Weak colours count as grey: {0.8, 1, 0.8} has saturation 0.2, takes 7, and its lightness 0.9
    // makes that 15.
    if (saturation < 0.3f) {
        base = max >= 0.5f ? 7 : 0;
    } else {
        // Magenta {1, 0, 1} gives -1 and wraps to 5. Each colour takes the span around its whole
        // number, with red on both sides of the wrap.
        if (hue < 0)
            hue += 6;
        if (hue <= 0.5f)
            base = 1;
        else if (hue <= 1.5f)
            base = 3;
        else if (hue <= 2.5f)
            base = 2;
        else if (hue <= 3.5f)
            base = 6;
        else if (hue <= 4.5f)
            base = 4;
        else if (hue <= 5.5f)
            base = 5;
        else
            base = 1;
    }
    float lightness = (max + min) * 0.5f;
    // Pure red has lightness 0.5 and stays 1; {1, 0.5, 0.5} reaches 0.75 and becomes 9.
    return lightness >= 0.64f ? base | 8 : base;
}

} // namespace Color
