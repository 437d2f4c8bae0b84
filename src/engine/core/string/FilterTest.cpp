/*
 * Runs Com_Filter over one table of patterns and names and compares the 0 or 1 it returns. The
 * rows fix its less common rules: a match may end before the name does, '*' settles on the first
 * occurrence of the text after it, and an unclosed set still matches.
 */
#include "engine/core/string/Filter.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* filter;
    const char* name;
    int caseSensitive;
    int result;
};

TEST(ComFilter, Table)
{
    // In "[a-]]" the first ']' ends a range from 'a' and the second closes the set. With case kept
    // the range runs from 97 down to 93 and is empty; folded, it runs from 65 to 93 and contains
    // ']'.
    const FilterCase cases[] = {
        {"r_*", "r_gamma", 0, 1},
        {"R_*", "r_gamma", 0, 1},
        {"R_*", "r_gamma", 1, 0},
        {"abc", "abcdef", 0, 1},
        {"abcdef", "abc", 0, 0},
        {"a?c", "ab", 0, 0},
        {"a?c", "abc", 0, 1},
        {"[a-c]x", "bx", 0, 1},
        {"[a-c]x", "dx", 0, 0},
        {"[A-C]x", "bx", 0, 1},
        {"[A-C]x", "bx", 1, 0},
        {"*.cfg", "autogen.cfg.bak", 0, 1},
        {"*.cfg", "autogen.txt", 0, 0},
        {"a*c*e", "abcde", 0, 1},
        {"a*c*e", "abde", 0, 0},
        {"a**b", "axb", 0, 1},
        {"*", "", 0, 1},
        {"", "anything", 0, 1},
        {"*?", "", 0, 0},
        {"[xyz]", "y", 0, 1},
        {"[xyz]", "", 0, 0},
        {"[[x]", "x", 0, 1},
        {"[]]]", "]", 0, 1},
        {"[]]a]b", "]a]b", 0, 1},
        {"[]]a]b", "ab", 0, 0},
        {"[a-]", "-", 0, 1},
        {"[a-]", "b", 0, 0},
        {"[a-]]", "]", 1, 0},
        {"[a-]]", "]", 0, 1},
        {"[Z-]]", "\\", 1, 1},
        {"[Z-]]", "z", 1, 0},
        {"[ab", "a", 0, 1},
        {"[ab", "c", 0, 0},
        {"[a-", "a", 0, 1},
        {"*b*b", "abab", 0, 1},
        {"*ab", "aab", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " ~ " + c.name + (c.caseSensitive ? " (case)" : ""));
        EXPECT_EQ(Com_Filter(c.filter, c.name, c.caseSensitive), c.result);
    }
}

} // namespace
