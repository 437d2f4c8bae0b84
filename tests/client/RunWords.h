#pragma once

// The words `make run` starts the engine with, read from the one list the Makefile reads
// (tools/run-words.txt), for the process tests that run what it runs.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace MakeRun {

inline constexpr const char* kMap = "oa_bases3";

// The list's words with the paths after -libpath and -pakpath made absolute in the build
// folder, which `make run` starts from; then `more`, then "+map <map>".
inline std::vector<std::string> RunWords(const std::vector<std::string>& more, const std::string& map = kMap)
{
    std::ifstream list(VEXMOR_SOURCE_DIR "/tools/run-words.txt");
    std::vector<std::string> words;
    for (std::string line; std::getline(list, line);) {
        if (line.starts_with("#"))
            continue;
        std::istringstream lineWords(line);
        for (std::string word; lineWords >> word;) {
            const bool isPath = !words.empty() && (words.back() == "-libpath" || words.back() == "-pakpath");
            words.push_back(isPath && !word.starts_with("/") ? std::string(VEXMOR_BINARY_DIR "/") + word : word);
        }
    }
    words.insert(words.end(), more.begin(), more.end());
    words.insert(words.end(), {"+map", map});
    return words;
}

// A window of 640 x 480, and the GLSL programs built when first used: building every one at
// the map's start takes seconds on the test display's software GL.
inline const std::vector<std::string> kWindow640x480 = {"-set", "r_mode", "-1", "-set", "r_customwidth", "640", "-set",
    "r_customheight", "480", "-set", "r_fullscreen", "0", "-set", "r_lazyShaders", "2", "-set", "net_enabled", "0"};

} // namespace MakeRun
