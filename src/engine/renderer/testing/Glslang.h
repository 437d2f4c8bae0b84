#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Renderer::Test {

// Checks one stage's whole text with glslangValidator ("vert", "frag" or "comp"), writing
// it as <dir>/<name>.<kind>: empty when it compiles, else the validator's output.
inline std::string GlslangFailures(
    const std::string& dir, const std::string& name, const char* kind, const std::string& text)
{
    std::string path = dir + "/" + name + "." + kind;
    std::ofstream(path) << text;
    std::string command
        = std::string(VEXMOR_GLSLANG_VALIDATOR) + " -S " + kind + " " + path + " > " + path + ".log 2>&1";
    if (std::system(command.c_str()) == 0)
        return {};
    std::ifstream log(path + ".log");
    std::stringstream output;
    output << log.rdbuf();
    return name + " " + kind + ":\n" + output.str();
}

// Checks many whole texts of one stage kind in a single run of glslangValidator, which
// compiles each file on its own; each is written as <dir>/<name>.<kind>. Empty when all
// compile, else the validator's output, which names every file and the errors of each.
inline std::string GlslangFailuresOfAll(
    const std::string& dir, const char* kind, const std::vector<std::pair<std::string, std::string>>& texts)
{
    std::string command = std::string(VEXMOR_GLSLANG_VALIDATOR) + " -S " + kind;
    for (const auto& [name, text] : texts) {
        const std::string path = dir + "/" + name + "." + kind;
        std::ofstream(path) << text;
        command += " " + path;
    }
    const std::string logPath = dir + "/" + kind + ".log";
    if (std::system((command + " > " + logPath + " 2>&1").c_str()) == 0)
        return {};
    std::ifstream log(logPath);
    std::stringstream output;
    output << log.rdbuf();
    return output.str();
}

} // namespace Renderer::Test
