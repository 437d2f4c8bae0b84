#pragma once

#include <cstring>

// Where the text continues after a comment that starts at p: "//" runs up to the end of the
// line (its newline stays), "/*" up to and including the next "*/" or to the end of the
// text. p itself when no comment starts there.
[[nodiscard]] inline const char* SkipScriptComment(const char* p)
{
    if (p[0] != '/')
        return p;
    if (p[1] == '/') {
        const char* end = std::strchr(p, '\n');
        return end ? end : p + std::strlen(p);
    }
    if (p[1] == '*') {
        const char* close = std::strstr(p + 2, "*/");
        return close ? close + 2 : p + std::strlen(p);
    }
    return p;
}
