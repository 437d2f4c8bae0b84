#pragma once

#include <string>
#include <string_view>

namespace Renderer::Test {

// How often text occurs in a captured log.
inline int Occurrences(std::string_view log, std::string_view text)
{
    int count = 0;
    for (size_t at = log.find(text); at != std::string_view::npos; at = log.find(text, at + text.size()))
        count++;
    return count;
}

} // namespace Renderer::Test
