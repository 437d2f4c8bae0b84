#include <string>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/LiveStartSettings.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/sys/GLimpInit.h"

namespace {

using Renderer::Test::Occurrences;

// The image and shader start on a real GL context of the test command's display, as the
// renderer start runs them after GL start.
class ShaderStartLive : public testing::Test {
protected:
    void SetUp() override
    {
        Renderer::Test::RegisterLiveStartSettings();
        Cvar::SetValue("logs.level.default", "debug");
        Hunk_Init(64);
    }
    void TearDown() override
    {
        R_ShutdownImages();
        R_SetTextureNameSource(TextureNameSource::Counter);
        Hunk_Shutdown();
        Cvar::SetValue("logs.level.default", "notice");
        GLimp_DestroyWindow();
    }
};

TEST_F(ShaderStartLive, MakesTheDefaultAndLightShadersWithGlTextures)
{
    ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
    R_SetTextureNameSource(TextureNameSource::GlGenTextures);

    CvarCapture capture;
    R_InitImages();
    R_InitShaders();
    const std::string log = capture.Text();

    const char* kInOrder[] = { "Debug: ----- CreateInternalShaders -----\n", "Debug: ----- CreateExternalShaders -----\n",
        "Warn: Couldn't find image file 'lights/defaultPointLight'\n",
        "Warn: Couldn't find image file 'lights/defaultProjectedLight'\n",
        "Warn: Couldn't find image file 'lights/defaultDynamicLight'\n" };
    size_t at = 0;
    for (const char* line : kInOrder) {
        SCOPED_TRACE(line);
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << log;
        EXPECT_EQ(Occurrences(log, line), 1) << log;
        at = found;
    }

    const ShaderTable& table = R_ShaderTable();
    const shader_t& fallback = *R_GetShaderByHandle(0);
    EXPECT_EQ(&fallback, table.defaultShader);
    EXPECT_STREQ(fallback.name, "<default>");
    EXPECT_EQ(fallback.shaderType, SHADER_3D_DYNAMIC);
    ASSERT_EQ(fallback.stageEnd - fallback.stageList, 1);
    EXPECT_EQ(fallback.stageList[0].stageType, ST_DIFFUSEMAP);
    EXPECT_EQ(fallback.stageList[0].bundles[0].images[0], builtinImages.defaultImage);
    for (const shader_t* light :
        { table.defaultPointLightShader, table.defaultProjectedLightShader, table.defaultDynamicLightShader }) {
        SCOPED_TRACE(light->name);
        EXPECT_EQ(light->shaderType, SHADER_LIGHT);
        EXPECT_EQ(light->registrationFlags(), 1);
        EXPECT_TRUE(light->isDefault);
    }

    // The texture names came from GL: it knows each of them once bound.
    for (const image_t* image : imageList) {
        SCOPED_TRACE(image->name);
        ASSERT_NE(image->glTexture, 0u);
        glBindTexture(image->type, image->glTexture);
        EXPECT_EQ(glIsTexture(image->glTexture), GL_TRUE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
