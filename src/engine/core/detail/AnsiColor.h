#pragma once

#include <string>
#include <string_view>

namespace Log::detail {

// The text with every colour code written as an ANSI sequence, "^^" as one caret, and
// every newline preceded by a reset to the default attributes.
[[nodiscard]] std::string AnsiColorText(std::string_view text);

} // namespace Log::detail
