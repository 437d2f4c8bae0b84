#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>

namespace GLimp::detail {

// Where the part begins in the text, ASCII case ignored; npos when it is not there.
inline size_t FindNoCase(std::string_view text, std::string_view part)
{
    auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return found == text.end() ? std::string_view::npos : static_cast<size_t>(found - text.begin());
}

} // namespace GLimp::detail
