#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/testing/RunTool.h"

namespace Renderer::Test {

inline constexpr const char* kSimpleCubePath = "/usr/share/assimp/models/MD5/SimpleCube.md5mesh";

// assimp's real MD5 mesh: 3 joints, one mesh of 24 vertices and 12 triangles.
inline std::string SimpleCubeText()
{
    std::ifstream in(kSimpleCubePath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An MD5 mesh or animation text of the fixture writer; with token, its first occurrence is
// replaced (by "bogus" unless replacement is given).
inline std::string MD5Fixture(const std::string& fixture, const std::string& token = "", const std::string& replacement = "")
{
    std::vector<std::string> arguments = { fixture };
    if (!token.empty())
        arguments.push_back(token);
    if (!replacement.empty())
        arguments.push_back(replacement);
    return RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/make_md5.py", arguments);
}

} // namespace Renderer::Test
