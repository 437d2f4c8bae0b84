/*
 * Walks the colour parser's tokens once and appends each to a single output string, turning caret
 * codes into terminal sequences.
 */
#include "engine/core/detail/AnsiColor.h"

#include "engine/core/string/Color.h"

namespace Log::detail {

std::string AnsiColorText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (const Color::Token& token : Color::Parser(text)) {
        switch (token.kind) {
        case Color::TokenKind::End:
            break;
        case Color::TokenKind::Character:
            if (*token.begin == '\n')
                out += "\x1b[0;49;37m\n";
            else
                out.append(token.begin, token.end);
            break;
        case Color::TokenKind::Escape:
            out += '^';
            break;
        case Color::TokenKind::Color: {
            // The character after the caret decides: '*' resets all attributes and has no colour
            // to convert.
            if (token.begin[1] == '*') {
                out += "\x1b[0m";
                break;
            }
            int color = Color::ToAnsi16(token.color);
            out += "\x1b[3";
            // The low three bits pick the colour, bit 3 bold: 9 gives "31;1m", 1 gives "31;22m",
            // where 22 ends an earlier bold.
            out += static_cast<char>('0' + (color & 7));
            out += (color & 8) ? ";1m" : ";22m";
            break;
        }
        }
    }
    return out;
}

} // namespace Log::detail
