#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Ends a case that runs in a child process (a death test): what it logged goes to the
// parent, which matches it, and the status says whether its checks held.
[[noreturn]] inline void ExitWithLog(const std::string& text, bool passed)
{
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(passed ? 0 : 1);
}
