#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Checks of logged text.

// How often the part occurs in the text, overlaps counted.
inline size_t CountOccurrences(const std::string& text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The lines must all be there, each after the one before it.
inline testing::AssertionResult LinesInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = text.find(line, at);
        if (found == std::string::npos)
            return testing::AssertionFailure() << "missing after offset " << at << ": " << line << "\n" << text;
        at = found + line.size();
    }
    return testing::AssertionSuccess();
}
