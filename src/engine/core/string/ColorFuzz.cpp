// Checks on arbitrary text that stripping and counting agree with the token parser, and
// that the tokens cover the text exactly, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/string/Color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a terminating NUL: the parser must stop at the end of the reference.
    Str::StringRef text(reinterpret_cast<const char*>(data), size);
    std::string rebuilt;
    int visible = 0;
    const char* expectedBegin = text.data();
    for (const Color::Token& token : Color::Parser(text)) {
        if (token.begin != expectedBegin || token.end <= token.begin || token.end > text.data() + text.size())
            std::abort();
        expectedBegin = token.end;
        switch (token.kind) {
        case Color::TokenKind::Character:
            rebuilt.append(token.begin, token.end);
            ++visible;
            break;
        case Color::TokenKind::Escape:
            rebuilt += '^';
            ++visible;
            break;
        case Color::TokenKind::Color:
            if (!(Color::ToString(token.color).size() == 5 || Color::ToString(token.color).size() == 8))
                std::abort();
            break;
        case Color::TokenKind::End:
            std::abort();
        }
    }
    if (Color::StripColors(text) != rebuilt || Color::StrlenNocolor(text) != visible)
        std::abort();
    return 0;
}
