#pragma once

#include <string>
#include <string_view>

// The caret colour codes turned into ANSI escape sequences for the terminal.
// FIXME: walks the codes itself; once the shared colour-code tokeniser of the string
// helpers is in, this should use it (and its ToAnsi16) instead.
namespace Log::detail {

// The terminal colour 0..15 of an RGB colour (components 0..1); 8 means bright.
[[nodiscard]] int ToAnsi16(float red, float green, float blue);

// The text with every colour code written as an ANSI sequence, "^^" as one caret, and
// every newline preceded by a reset to the default attributes.
[[nodiscard]] std::string AnsiColorText(std::string_view text);

} // namespace Log::detail
