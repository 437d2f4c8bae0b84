#pragma once

#include <algorithm>
#include <string_view>

#include "engine/core/string/String.h"

namespace Cmd::detail {

// Whether the needle occurs in the text, ASCII letters compared without case; the empty
// needle occurs in every text.
[[nodiscard]] inline bool ContainsIgnoringCase(std::string_view text, std::string_view needle)
{
    return needle.empty()
        || std::search(text.begin(), text.end(), needle.begin(), needle.end(), Str::CharIEqual) != text.end();
}

} // namespace Cmd::detail
