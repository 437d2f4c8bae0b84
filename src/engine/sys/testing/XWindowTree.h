#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace SysTest {

// The whole window tree of the test display as xwininfo prints it, or nothing when it cannot
// be had. Other tests make and destroy windows on the same display, and a walk that meets a
// window while it goes away fails with BadDrawable, so a failed walk is tried again.
inline std::optional<std::string> XWindowTree()
{
    constexpr int kAttempts = 10;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        FILE* tree = ::popen("xwininfo -root -tree 2>/dev/null", "r");
        if (!tree)
            return std::nullopt;
        std::string text;
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), tree)) > 0)
            text.append(buffer, got);
        if (::pclose(tree) == 0)
            return text;
    }
    return std::nullopt;
}

} // namespace SysTest
