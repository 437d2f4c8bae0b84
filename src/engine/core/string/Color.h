#pragma once

#include <array>
#include <iterator>
#include <string>

#include "engine/core/string/StringRef.h"

// Caret colour codes in text:
//   ^^            a literal caret
//   ^*            the parser's default colour
//   ^0 .. ^O      one of the 32 palette entries ('0'-'9', ':'-'@', 'A'-'O', letters in either case)
//   ^xRGB         three hexadecimal digits ('x' in either case)
//   ^#RRGGBB      six hexadecimal digits
// A caret followed by anything else, or by an incomplete code, is shown as a caret.
namespace Color {

struct Rgba {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline constexpr Rgba kWhite{1, 1, 1, 1};

// Indexed by (code character - '0'); a lower-case letter selects its upper-case entry.
inline constexpr std::array<Rgba, 32> Palette = {{
    {0.2f, 0.2f, 0.2f, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
    {0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1},
    {1, 0.5f, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.75f, 0.75f, 0.75f, 1}, {0.75f, 0.75f, 0.75f, 1},
    {0, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, {0, 0, 0.5f, 1}, {0.5f, 0, 0, 1},
    {0.5f, 0.25f, 0, 1}, {1, 0.6f, 0.1f, 1}, {0, 0.5f, 0.5f, 1}, {0.5f, 0, 0.5f, 1},
    {0, 0.5f, 1, 1}, {0.5f, 0, 1, 1}, {0.2f, 0.6f, 0.8f, 1}, {0.8f, 1, 0.8f, 1},
    {0, 0.4f, 0.2f, 1}, {1, 0, 0.2f, 1}, {0.7f, 0.1f, 0.1f, 1}, {0.6f, 0.2f, 0, 1},
    {0.8f, 0.6f, 0.2f, 1}, {0.6f, 0.6f, 0.2f, 1}, {1, 1, 0.75f, 1}, {1, 1, 0.5f, 1},
}};

enum class TokenKind : int {
    End = 0,
    Character = 1, // one UTF-8 character, or a caret that starts no code
    Escape = 2,    // "^^", shown as one caret
    Color = 3,     // a colour change, shown as nothing
};

struct Token {
    const char* begin = nullptr; // null for the end token
    const char* end = nullptr;
    TokenKind kind = TokenKind::End;
    Rgba color{}; // only for TokenKind::Color
};

class Parser;

class TokenIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Token;
    using difference_type = std::ptrdiff_t;
    using pointer = const Token*;
    using reference = const Token&;

    TokenIterator() = default;
    TokenIterator(const Parser& parser, const char* position);

    const Token& operator*() const { return m_token; }
    const Token* operator->() const { return &m_token; }
    TokenIterator& operator++();
    TokenIterator operator++(int)
    {
        TokenIterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const TokenIterator& a, const TokenIterator& b) { return a.m_token.begin == b.m_token.begin; }

private:
    const Parser* m_parser = nullptr;
    Token m_token;
};

// Scans a text up to its NUL or the end of the reference, whichever comes first. The text
// must outlive the parser and its tokens.
class Parser {
public:
    explicit Parser(Str::StringRef text, Rgba defaultColor = kWhite);

    [[nodiscard]] TokenIterator begin() const { return TokenIterator(*this, m_begin); }
    [[nodiscard]] TokenIterator end() const { return TokenIterator(); }
    [[nodiscard]] const Rgba& DefaultColor() const { return m_defaultColor; }
    [[nodiscard]] const char* Limit() const { return m_limit; }

private:
    const char* m_begin;
    const char* m_limit;
    Rgba m_defaultColor;
};

// The token that begins at position, as parser reads it.
[[nodiscard]] Token ParseToken(const Parser& parser, const char* position);

// The text without colour codes, each "^^" reduced to one caret.
[[nodiscard]] std::string StripColors(Str::StringRef text);

// The number of characters StripColors would leave (a UTF-8 character counts once).
[[nodiscard]] int StrlenNocolor(Str::StringRef text);

// The shortest code that selects the colour ("^xRGB" when it can, else "^#RRGGBB"); alpha is
// ignored.
[[nodiscard]] std::string ToString(const Rgba& color);

// The terminal colour 0..15 nearest to an RGB colour; bit 8 means bright. Alpha is ignored.
[[nodiscard]] int ToAnsi16(const Rgba& color);

} // namespace Color
