#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

} // namespace Renderer::Test
