// The screen effects of a view under the test command's display: a scene's colour and depth
// are put straight into the current main framebuffer, a view command without draw surfaces
// runs over them, and what it leaves is read back and compared with the numpy reference
// (backend/testdata/screenfx_reference.py), written from the passes' uniforms and programs.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/ReferenceFolder.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/world/WorldState.h"

namespace {

constexpr float kZNear = 3.0f;
constexpr float kZFar = 1000.0f;

struct Setting {
    const char* name;
    const char* value;
};

class ScreenEffects : public Renderer::Test::StartedRenderer {
protected:
    explicit ScreenEffects(std::vector<Setting> settings)
        : m_settings(std::move(settings))
    {
    }
    void SetUp() override
    {
        // Read by the start: the programs and the bloom targets follow them.
        for (const Setting& setting : m_settings)
            Cvar_Get(setting.name, setting.value, 0);
        Renderer::Test::StartedRenderer::SetUp();
        width = config.vidWidth;
        height = config.vidHeight;
    }

    std::string Path(const std::string& name) const { return m_folder.Path(name); }

    std::string Reference(const std::string& arguments) const
    {
        return m_folder.Run("src/engine/renderer/backend/testdata/screenfx_reference.py", arguments);
    }
    std::string Size() const { return " " + std::to_string(width) + " " + std::to_string(height) + " "; }

    template <typename T>
    std::vector<T> ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        const std::vector<char> bytes {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<T> values(bytes.size() / sizeof(T));
        std::copy(bytes.begin(), bytes.begin() + values.size() * sizeof(T), reinterpret_cast<char*>(values.data()));
        return values;
    }
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // The reference's scene of the kind, in the current main framebuffer's colour and in the
    // depth the view's passes read.
    void PutScene(const std::string& kind)
    {
        Reference("scene " + kind + Size() + "colour depth");
        const std::vector<uint8_t> colour = ReadFile<uint8_t>("colour");
        const std::vector<uint32_t> depth = ReadFile<uint32_t>("depth");
        ASSERT_EQ(colour.size(), size_t(width) * size_t(height) * 4);
        ASSERT_EQ(depth.size(), size_t(width) * size_t(height));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        GL_Bind(builtinImages.currentRenderImage[backEnd.currentMainFBO]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
        GL_Bind(builtinImages.currentDepthImage);
        glTexSubImage2D(
            GL_TEXTURE_2D, 0, 0, 0, width, height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, depth.data());
    }

    // The colour of the main framebuffer the view left current.
    std::vector<uint8_t> ViewColour()
    {
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
        R_BindFBO(rendererFBOs.mainFBO[backEnd.currentMainFBO]);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    // A view command without draw surfaces over the scene already in place.
    void Run(int viewFlags = 0, int portalLevel = 0, vec3_t blur = nullptr)
    {
        trRefdef_t refdef {};
        refdef.viewFlags = viewFlags;
        if (blur)
            std::copy(blur, blur + 3, refdef.motionBlurVector);
        viewParms_t parms {};
        parms.viewportWidth = parms.scissorWidth = width;
        parms.viewportHeight = parms.scissorHeight = height;
        parms.portalLevel = portalLevel;
        parms.fovX = 90.0f;
        parms.fovY = 73.74f;
        parms.zNear = kZNear;
        parms.zFar = kZFar;
        DrawViewCommand command(refdef, parms, 0);
        (void)command.ExecuteSelf();
        glFinish();
    }

    // "WORST PIXELS" of the view's colour against the reference of the kind.
    int Worst(const std::string& kind, const std::string& arguments)
    {
        WriteFile("window", ViewColour());
        std::istringstream in(Reference("check " + kind + Size() + "colour depth window " + arguments));
        int worst = -1, pixels = 0;
        in >> worst >> pixels;
        EXPECT_EQ(pixels, width * height);
        return worst;
    }

    // An effect off leaves the frame as the opaque surfaces left it, byte for byte, in the
    // main framebuffer it was drawn into.
    void ExpectUnchanged(const std::vector<uint8_t>& before, int mainFBO)
    {
        EXPECT_EQ(backEnd.currentMainFBO, mainFBO);
        EXPECT_TRUE(ViewColour() == before);
    }

    int width = 0;
    int height = 0;

private:
    std::vector<Setting> m_settings;
    Renderer::Test::ReferenceFolder m_folder {"screenfx"};
};

class MotionBlur : public ScreenEffects {
protected:
    MotionBlur()
        : ScreenEffects({})
    {
    }
};

class SSAO : public ScreenEffects {
protected:
    SSAO()
        : ScreenEffects({{"r_ssao", "1"}})
    {
    }
};

class SSAOAlone : public ScreenEffects {
protected:
    SSAOAlone()
        : ScreenEffects({{"r_ssao", "-1"}})
    {
    }
};

class Bloom : public ScreenEffects {
protected:
    Bloom()
        : ScreenEffects({{"r_bloom", "1"}, {"r_bloomPasses", "2"}, {"r_bloomBlur", "1"}})
    {
    }
};

class EveryEffect : public ScreenEffects {
protected:
    EveryEffect()
        : ScreenEffects({{"r_bloom", "1"}, {"r_ssao", "1"}})
    {
    }
};

TEST_F(MotionBlur, TheStripedWallIsSmearedAlongTheBlurVectorFartherForDeeperPixels)
{
    PutScene("motionblur");
    vec3_t blur = {0.04f, 0.02f, 0.0f};
    const int before = backEnd.currentMainFBO;
    Run(0, 0, blur);
    // Drawn into the other main framebuffer, which the rest of the view goes on in.
    EXPECT_EQ(backEnd.currentMainFBO, 1 - before);
    EXPECT_LE(Worst("motionblur", "0.04 0.02"), 2);
}

TEST_F(SSAO, AStepInDepthDarkensTheFarSideNextToIt)
{
    ASSERT_NE(gl_ssaoShader, nullptr);
    PutScene("ssao");
    Run();
    EXPECT_LE(Worst("ssao", "3 1000 1 " + std::to_string(R_WorldState().mapInverseLightScale)), 2);
}

TEST_F(SSAOAlone, ANegativeSettingShowsTheOcclusionTermAlone)
{
    ASSERT_NE(gl_ssaoShader, nullptr);
    PutScene("ssao");
    Run();
    EXPECT_LE(Worst("ssao", "3 1000 -1 " + std::to_string(R_WorldState().mapInverseLightScale)), 2);
}

TEST_F(Bloom, ABrightSquareGlowsIntoItsDarkSurroundings)
{
    ASSERT_NE(rendererFBOs.contrastRenderFBO, nullptr);
    PutScene("bloom");
    Run();
    EXPECT_LE(Worst("bloom", "2 1 " + std::to_string(R_WorldState().mapInverseLightScale)), 3);
}

TEST_F(EveryEffect, APortalViewOrOneWithoutWorldTakesNoEffect)
{
    ASSERT_NE(gl_ssaoShader, nullptr);
    ASSERT_NE(rendererFBOs.contrastRenderFBO, nullptr);
    struct Case {
        const char* name;
        int viewFlags;
        int portalLevel;
    };
    const Case cases[] = {
        {"seen through a portal", 0, 1},
        {"no world", 0x1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutScene("bloom");
        const std::vector<uint8_t> before = ViewColour();
        const int mainFBO = backEnd.currentMainFBO;
        vec3_t blur = {0.04f, 0.02f, 0.0f};
        Run(c.viewFlags, c.portalLevel, blur);
        ExpectUnchanged(before, mainFBO);
    }
}

TEST_F(Bloom, TheNoBloomFlagKeepsTheFrame)
{
    PutScene("bloom");
    const std::vector<uint8_t> before = ViewColour();
    const int mainFBO = backEnd.currentMainFBO;
    Run(0x100);
    ExpectUnchanged(before, mainFBO);
}

TEST_F(MotionBlur, WithoutBloomSSAOOrABlurVectorTheFrameIsKept)
{
    ASSERT_EQ(gl_ssaoShader, nullptr);
    ASSERT_EQ(rendererFBOs.contrastRenderFBO, nullptr);
    PutScene("bloom");
    const std::vector<uint8_t> before = ViewColour();
    const int mainFBO = backEnd.currentMainFBO;
    Run();
    ExpectUnchanged(before, mainFBO);
}

} // namespace
