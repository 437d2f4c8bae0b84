#include "engine/core/string/Filter.h"

#include <cstddef>

namespace {

char Fold(char c, bool caseSensitive)
{
    if (!caseSensitive && c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    return c;
}

// The first occurrence of [literal, literalEnd) in name, or null.
const char* FindLiteral(const char* name, const char* literal, const char* literalEnd, bool caseSensitive)
{
    for (; *name; ++name) {
        const char* n = name;
        const char* l = literal;
        while (l < literalEnd && *n && Fold(*n, caseSensitive) == Fold(*l, caseSensitive)) {
            ++n;
            ++l;
        }
        if (l == literalEnd)
            return name;
    }
    return nullptr;
}

// Set members, read one at a time: a range x-y, "]]" standing for ']', or a single byte.
// A lone ']' (or the last of a run) closes the set.
struct SetMember {
    char low;
    char high;
    size_t length; // bytes of the pattern the member takes; 0 when the set closes here
};

SetMember ReadSetMember(const char* p)
{
    if (p[0] == ']')
        return p[1] == ']' ? SetMember{']', ']', 1} : SetMember{0, 0, 0};
    // "x-]" is a range only when a further ']' closes the set after it.
    if (p[1] == '-' && p[2] != '\0' && !(p[2] == ']' && p[3] != ']'))
        return {p[0], p[2], 3};
    return {p[0], p[0], 1};
}

} // namespace

int Com_Filter(const char* filter, const char* name, int casesensitive)
{
    const bool caseSensitive = casesensitive != 0;
    while (*filter) {
        if (*filter == '*') {
            ++filter;
            const char* literal = filter;
            while (*filter && *filter != '*' && *filter != '?')
                ++filter;
            if (filter == literal)
                continue;
            const char* found = FindLiteral(name, literal, filter, caseSensitive);
            if (!found)
                return 0;
            name = found + (filter - literal);
            continue;
        }
        if (*filter == '?') {
            if (!*name)
                return 0;
            ++filter;
            ++name;
            continue;
        }
        if (*filter == '[') {
            if (!*name)
                return 0;
            while (*filter == '[')
                ++filter;
            const signed char c = static_cast<signed char>(Fold(*name, caseSensitive));
            bool matched = false;
            while (*filter) {
                SetMember member = ReadSetMember(filter);
                if (member.length == 0) {
                    ++filter; // the closing ']'
                    break;
                }
                filter += member.length;
                if (!matched) {
                    auto low = static_cast<signed char>(Fold(member.low, caseSensitive));
                    auto high = static_cast<signed char>(Fold(member.high, caseSensitive));
                    matched = c >= low && c <= high;
                }
            }
            if (!matched)
                return 0;
            ++name;
            continue;
        }
        if (Fold(*filter, caseSensitive) != Fold(*name, caseSensitive))
            return 0;
        ++filter;
        ++name;
    }
    return 1;
}
