#pragma once

#include <string>

#include "engine/core/testing/RunTool.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/renderer/testing/WorldTestSupport.h"

namespace Renderer::Test {

inline constexpr const char* kLightTestPakScript = VEXMOR_SOURCE_DIR "/src/engine/renderer/backend/testdata/light_test_pak.py";
// The floor-and-box map of the package.
inline constexpr const char* kLightTestMap = "maps/lighttest.bsp";

// The folder package of the dynamic-light tests, written by its script and loaded: the
// floor-and-box map, its white texture and the default light shaders with their ramps.
class LightTestPak {
public:
    LightTestPak()
    {
        RunPythonTool(kLightTestPakScript, {m_scratch.Path()}, "", "/usr/bin/python3");
        LoadLegacyPak(m_scratch.Path() + "/", FS::PAK_DIR);
    }
    // Where the package's files are, for the references that read its images.
    [[nodiscard]] const std::string& Root() const { return m_scratch.Path(); }

private:
    ScratchDir m_scratch;
};

} // namespace Renderer::Test
