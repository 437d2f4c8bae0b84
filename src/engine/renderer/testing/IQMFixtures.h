#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/testing/RunTool.h"

namespace Renderer::Test {

inline constexpr const char* kMrFixitDir = "/usr/share/assimp/models/IQM/";

// A file of assimp's IQM test model folder, whole.
inline std::string MrFixitFile(const std::string& name = "mrfixit.iqm")
{
    std::ifstream in(kMrFixitDir + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A file of the IQM fixture writer: its base model or a variant of it.
inline std::string IQMFixture(const std::string& variant)
{
    return RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/model/testdata/make_iqm.py", { variant });
}

// The writer's own account of a variant's absolute joints and decoded poses, one per line:
// "joint k rx ry rz rw tx ty tz s" and "pose f p c0 ... c9".
inline std::string IQMReference(const std::string& variant)
{
    return RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/model/testdata/make_iqm.py", { "reference", variant });
}

} // namespace Renderer::Test
