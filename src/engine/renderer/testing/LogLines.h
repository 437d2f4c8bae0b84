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

// The captured log without its debug lines, each remaining line ending in a newline.
inline std::string WithoutDebugLines(std::string_view log)
{
    std::string kept;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string_view::npos)
            end = log.size();
        std::string_view line = log.substr(at, end - at);
        if (line.find("Debug:") == std::string_view::npos) {
            kept += line;
            kept += '\n';
        }
        at = end + 1;
    }
    return kept;
}

} // namespace Renderer::Test
