#include "engine/core/detail/AnsiColor.h"

#include <algorithm>

namespace Log::detail {

namespace {

struct Rgb {
    float red;
    float green;
    float blue;
};

// Indexed by (code character - '0') modulo 32.
constexpr Rgb kPalette[32] = {
    { 0.2f, 0.2f, 0.2f }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 }, { 0, 0, 1 }, { 0, 1, 1 }, { 1, 0, 1 }, { 1, 1, 1 },
    { 1, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f }, { 0.75f, 0.75f, 0.75f }, { 0.75f, 0.75f, 0.75f }, { 0, 0.5f, 0 },
    { 0.5f, 0.5f, 0 }, { 0, 0, 0.5f }, { 0.5f, 0, 0 }, // '0' .. '?'
    { 0.5f, 0.25f, 0 }, { 1, 0.6f, 0.1f }, { 0, 0.5f, 0.5f }, { 0.5f, 0, 0.5f }, { 0, 0.5f, 1 }, { 0.5f, 0, 1 },
    { 0.2f, 0.6f, 0.8f }, { 0.8f, 1, 0.8f }, { 0, 0.4f, 0.2f }, { 1, 0, 0.2f }, { 0.7f, 0.1f, 0.1f },
    { 0.6f, 0.2f, 0 }, { 0.8f, 0.6f, 0.2f }, { 0.6f, 0.6f, 0.2f }, { 1, 1, 0.75f }, { 1, 1, 0.5f }, // '@' .. 'O'
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool AreHexDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

enum class TokenKind { Character, Escape, DefaultColor, Color };

struct Token {
    TokenKind kind;
    size_t length;
    Rgb color;
};

Token ParseToken(std::string_view text)
{
    if (text[0] != '^' || text.size() < 2)
        return { TokenKind::Character, 1, {} };
    char next = text[1];
    if (next == '^')
        return { TokenKind::Escape, 2, {} };
    if (next == '*')
        return { TokenKind::DefaultColor, 2, {} };
    char upper = next >= 'a' && next <= 'z' ? static_cast<char>(next - 'a' + 'A') : next;
    if (upper >= '0' && upper <= 'O')
        return { TokenKind::Color, 2, kPalette[(upper - '0') % 32] };
    if ((next == 'x' || next == 'X') && text.size() >= 5 && AreHexDigits(text.substr(2, 3))) {
        constexpr float kScale = 0.06666667f;
        return { TokenKind::Color, 5,
            { HexValue(text[2]) * kScale, HexValue(text[3]) * kScale, HexValue(text[4]) * kScale } };
    }
    if (next == '#' && text.size() >= 8 && AreHexDigits(text.substr(2, 6))) {
        constexpr float kScale = 0.003921569f;
        auto byte = [&](size_t at) { return static_cast<float>(HexValue(text[at]) * 16 + HexValue(text[at + 1])); };
        return { TokenKind::Color, 8, { byte(2) * kScale, byte(4) * kScale, byte(6) * kScale } };
    }
    return { TokenKind::Character, 1, {} };
}

} // namespace

int ToAnsi16(float red, float green, float blue)
{
    float max = std::max({ red, green, blue });
    float min = std::min({ red, green, blue });
    float delta = max - min;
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
    float hue;
    if (red == max)
        hue = (green - blue) / delta;
    else if (green == max)
        hue = (blue - red) / delta + 2;
    else
        hue = (red - green) / delta + 4;

    int base;
    if (saturation < 0.3f) {
        base = max >= 0.5f ? 7 : 0;
    } else {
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
    return lightness >= 0.64f ? base | 8 : base;
}

std::string AnsiColorText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    while (!text.empty()) {
        Token token = ParseToken(text);
        switch (token.kind) {
        case TokenKind::Character:
            if (text[0] == '\n')
                out += "\x1b[0;49;37m\n";
            else
                out += text[0];
            break;
        case TokenKind::Escape:
            out += '^';
            break;
        case TokenKind::DefaultColor:
            out += "\x1b[0m";
            break;
        case TokenKind::Color: {
            int color = ToAnsi16(token.color.red, token.color.green, token.color.blue);
            out += "\x1b[3";
            out += static_cast<char>('0' + (color & 7));
            out += (color & 8) ? ";1m" : ";22m";
            break;
        }
        }
        text.remove_prefix(token.length);
    }
    return out;
}

} // namespace Log::detail
