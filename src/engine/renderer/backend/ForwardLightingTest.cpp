// The blend of the lighting passes: an inverted light takes its light away from whatever it
// falls on; the others add theirs, only to the drawn surface itself where it is opaque.

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/renderer/backend/ForwardLighting.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/view/SceneLight.h"

namespace {

TEST(ForwardLightingStates, TheBlendFollowsTheInverseFlagAndTheSort)
{
    const struct {
        bool inverted;
        float sort;
        uint32_t state;
    } cases[] = {
        {true, 3.0f, 0x1001}, {true, 4.0f, 0x1001}, {true, 9.0f, 0x1001},
        {false, 3.0f, 0x200402}, {false, 4.0f, 0x200402}, {false, 4.5f, 0x402}, {false, 16.0f, 0x402},
    };
    shader_t shader;
    sceneLight_t light {};
    shader_t* const savedShader = tess.surfaceShader;
    sceneLight_t* const savedLight = RB_CurrentLight().light;
    tess.surfaceShader = &shader;
    RB_CurrentLight().light = &light;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "inverted " << c.inverted << " sort " << c.sort);
        light.inverted = c.inverted;
        shader.shaderSort = c.sort;
        EXPECT_EQ(RB_LightingStateBits(), c.state);
    }
    tess.surfaceShader = savedShader;
    RB_CurrentLight().light = savedLight;
}

} // namespace
