#pragma once

#include <string>

#include "engine/core/math/Matrix.h"
#include "engine/core/testing/RunTool.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/view/SceneLight.h"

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

// A white omni light without a shadow map, with its frame and attenuation set up as the front
// end leaves them for the back end.
inline sceneLight_t PreparedOmniLight(const vec3_t origin, float radius, shader_t* lightShader)
{
    sceneLight_t light {};
    for (int i = 0; i < 3; ++i) {
        light.origin[i] = origin[i];
        light.color[i] = 1.0f;
    }
    light.rotation[3] = 1.0f;
    light.scale = 1.0f;
    light.radius = radius;
    light.shadowless = true;
    light.shadowLod = kNoShadowLod;
    MatrixIdentity(light.lightViewMatrix);
    MatrixTranslate(light.lightViewMatrix, -origin[0], -origin[1], -origin[2]);
    MatrixIdentity(light.attenuationTransform);
    MatrixScale(light.attenuationTransform, 1.0f / radius, 1.0f / radius, 1.0f / radius);
    light.lightShader = lightShader;
    return light;
}

} // namespace Renderer::Test
