#include "engine/core/Version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--version") || !std::strcmp(arg, "-version") || !std::strcmp(arg, "-v")) {
            std::printf("%s\n", Version::kShortBanner);
            std::fflush(stdout);
            return 0;
        }
    }
    std::fprintf(stderr, "%s: the engine cannot start yet; only --version works\n", Version::kShortBanner);
    return 1;
}
