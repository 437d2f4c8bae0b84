// Asked for on a driver without bindless textures (llvmpipe under the test command's
// display), the material system stays off: the start says why, none of its buffers or
// programs is made, and aggressor's spawn view reads back byte for byte as without it.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/material/GLBuffer.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/sys/GLimp.h"

namespace {

using namespace Renderer::Test;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

class MaterialSystemRefused : public StartedRenderer {
protected:
    MaterialSystemRefused()
        : StartedRenderer(RendererStart {Registration::ByTheTest})
    {
    }

    void SetUp() override
    {
        Cvar::SetValue("r_mode", "-1");
        Cvar::SetValue("r_customwidth", std::to_string(kWidth));
        Cvar::SetValue("r_customheight", std::to_string(kHeight));
        Cvar::SetValue("r_fullscreen", "0");
        StartedRenderer::SetUp();
        LoadLegacyPak("/usr/share/games/openarena/baseoa/pak4-textures.pk3");
        LoadLegacyPak(kPak088);
    }
    void TearDown() override
    {
        for (const char* name : {"r_materialSystem", "r_arb_bindless_texture"})
            Cvar::SetValue(name, "0");
        FS::PakPath::ClearPaks();
        StartedRenderer::TearDown();
    }

    // The renderer started with these settings and the map loaded; what the start logged.
    std::string Start(const char* materialSystem)
    {
        Cvar::SetValue("r_materialSystem", materialSystem);
        Cvar::SetValue("r_arb_bindless_texture", "1");
        CvarCapture capture;
        EXPECT_TRUE(Begin());
        re->LoadWorld("maps/aggressor.bsp");
        return capture.Text();
    }

    // The first info_player_deathmatch's view, eye height up, read back from the main
    // framebuffer as RGBA.
    std::vector<uint8_t> SpawnView()
    {
        refdef_t refdef {};
        refdef.width = kWidth;
        refdef.height = kHeight;
        refdef.fovX = 90.0f;
        refdef.fovY = 73.74f;
        const float eye[3] = {-576.0f, 192.0f, 178.0f};
        std::memcpy(refdef.viewOrigin, eye, sizeof(eye));
        const float yaw = 90.0f * std::numbers::pi_v<float> / 180.0f;
        const float axis[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
        std::memcpy(refdef.viewAxis, axis, sizeof(axis));
        re->BeginFrame();
        re->ClearScene();
        re->RenderScene(&refdef);
        re->EndFrame(nullptr, nullptr);
        std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, rendererFBOs.mainFBO[backEnd.currentMainFBO]->frameBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // The renderer's state cache trusts the binding it left.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        return rgba;
    }
};

TEST_F(MaterialSystemRefused, TheWorldIsDrawnTheOrdinaryWay)
{
    const std::string log = Start("1");
    EXPECT_NE(log.find("...missing optional extension GL_ARB_bindless_texture.\n"), std::string::npos) << log;
    EXPECT_FALSE(GLimp_Config2().hasMaterialSystem);
    for (const GLBuffer* buffer : MaterialBuffers())
        EXPECT_EQ(buffer->Id(), 0u) << buffer->name;
    EXPECT_EQ(gl_genericMaterialShader, nullptr);
    EXPECT_EQ(gl_lightMappingMaterialShader, nullptr);
    EXPECT_EQ(gl_cullShader, nullptr);
    const std::vector<uint8_t> asked = SpawnView();
    EXPECT_FALSE(materialSystem.generatedWorldCommandBuffer);

    re->Shutdown(false);
    Hunk_Clear();
    (void)Start("0");
    const std::vector<uint8_t> ordinary = SpawnView();
    ASSERT_EQ(asked.size(), ordinary.size());
    EXPECT_TRUE(asked == ordinary);
    // Not a picture of nothing: the spawn view shows the room's many colours.
    std::set<uint32_t> colours;
    for (size_t i = 0; i < asked.size(); i += 4) {
        uint32_t pixel;
        std::memcpy(&pixel, &asked[i], sizeof(pixel));
        colours.insert(pixel);
    }
    EXPECT_GT(colours.size(), 100u);
}

} // namespace
