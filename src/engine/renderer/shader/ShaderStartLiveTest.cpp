/*
 * Checks what the image and shader start leaves behind: its log lines, the shader table and the
 * textures GL knows. Each test opens a window with GLimp_Init, has texture names taken from
 * glGenTextures, then runs R_InitImages before R_InitShaders, since the default shader points at a
 * built-in image. Script faults are fed in through paks that must exist before R_InitShaders scans
 * for scripts. Window, images, hunk and cvars are process-wide, so the fixture sets them up and
 * takes them down around each test.
 */
#include <string>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/renderer/shader/ListShaders.h"
#include "engine/renderer/shader/ShaderExpCmd.h"
#include "engine/renderer/testing/LiveStartSettings.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/OpenArenaScripts.h"
#include "engine/renderer/testing/ScriptPak.h"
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
        // The tests match Debug lines such as the CreateInternalShaders heading, so the level must
        // let these through.
        Cvar::SetValue("logs.level.default", "debug");
        // MakeShaderPermanent takes shaders, stages and tcMods from the hunk, so it must exist
        // before R_InitShaders runs.
        Hunk_Init(64);
    }
    void TearDown() override
    {
        // The textures belong to the window's GL context, so the images go while it still exists
        // and the window is destroyed last.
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

    // R_InitShaders asks for the three lights in this order after the script scan. With neither a
    // script nor an image of these names, each one warns from FinishImplicit.
    const char* kInOrder[] = { "Debug: ----- CreateInternalShaders -----\n", "Debug: ----- CreateExternalShaders -----\n",
        "Warn: Couldn't find image file 'lights/defaultPointLight'\n",
        "Warn: Couldn't find image file 'lights/defaultProjectedLight'\n",
        "Warn: Couldn't find image file 'lights/defaultDynamicLight'\n" };
    // The search resumes at the start of the last match, not behind it; the strings differ, so the
    // same text can't match twice.
    size_t at = 0;
    for (const char* line : kInOrder) {
        SCOPED_TRACE(line);
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << log;
        EXPECT_EQ(Occurrences(log, line), 1) << log;
        at = found;
    }

    const ShaderTable& table = R_ShaderTable();
    // CreateDefaultShader runs first on an emptied table, which is what gives the default shader
    // handle 0.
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
        // This is the RSF_DEFAULT that R_InitShaders passed; it has to survive the copy from the
        // work shader to the permanent one.
        EXPECT_EQ(light->registrationFlags(), 1);
        EXPECT_TRUE(light->isDefault);
    }

    // The texture names came from GL: it knows each of them once bound.
    for (const image_t* image : imageList) {
        SCOPED_TRACE(image->name);
        ASSERT_NE(image->glTexture, 0u);
        // A name becomes a texture object at its first bind, and the target is fixed then. Binding
        // with another target than the image was made with raises a GL error, which the glGetError
        // after the loop would report.
        glBindTexture(image->type, image->glTexture);
        EXPECT_EQ(glIsTexture(image->glTexture), GL_TRUE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The default shader's depth pass comes right after it and sorts first.
    const shader_t& depth = *R_GetShaderByHandle(1);
    EXPECT_STREQ(depth.name, "<default>$depth");
    EXPECT_EQ(fallback.depthPrepassShader, &depth);
    // The command reads its arguments from this shared list, so it is filled as the console would
    // and cleared afterwards.
    Cmd::legacyArgs = { "listShaders", "*", "1" };
    const std::string listing = Renderer::Test::WithoutDebugLines(CapturedLog([] { R_ShaderList_f(); }));
    Cmd::legacyArgs.clear();
    // The caption line is followed by a line of dashes.
    const size_t firstRow = listing.find('\n', listing.find('\n', listing.find("shaderName")) + 1) + 1;
    // The row on top shows the sort order at work: the depth shader was made second, with handle
    // 1, yet is listed before the default shader.
    const std::string row = listing.substr(firstRow, listing.find('\n', firstRow) - firstRow);
    EXPECT_THAT(row, testing::MatchesRegex("0 +3D_DYNAMIC +DEPTH +COLORMAP +(INTERACTLIGHT +)?0:<default>\\$depth")) << listing;
}

// Faults in the default light shaders of a package: warnings, a default shader, and a drop
// that ends the start without a crash.
TEST_F(ShaderStartLive, LightShaderFaultsAtStart)
{
    // The point light holds two faults that only warn, an unknown blend mode and an unknown stage
    // word, and stays usable. The dynamic light names a missing image, which turns the whole
    // shader into a default one. The projected light is left undefined.
    const std::string lights = "lights/defaultPointLight\n{\n\t{\n\t\tmap $whiteimage\n\t\tblendfunc GL_ONE GL_MAYBE\n"
                               "\t\tsparkle\n\t}\n}\n"
                               "lights/defaultDynamicLight\n{\n\t{\n\t\tmap lights/nosuchmap\n\t}\n}\n";
    std::string fiveMods = "lights/defaultProjectedLight\n{\n\t{\n\t\tmap $whiteimage\n";
    // kMaxTexMods is 4, so the first four lines fill the stage's block and the fifth must drop.
    for (int i = 0; i < 5; i++)
        fiveMods += "\t\ttcMod scroll 1 1\n";
    fiveMods += "\t}\n}\n";
    ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
    R_SetTextureNameSource(TextureNameSource::GlGenTextures);
    {
        // The inner scope ends this pak's life before the second one, with the same script name,
        // is made.
        const Renderer::Test::ScriptPak pak(Renderer::Test::ScriptFiles { { "scripts/zz_lights.shader", lights } });
        ASSERT_TRUE(pak.Made());
        CvarCapture capture;
        R_InitImages();
        R_InitShaders();
        Cmd::legacyArgs = { "listShaders" };
        R_ShaderList_f();
        Cmd::legacyArgs.clear();
        const std::string log = capture.Text();
        EXPECT_EQ(Occurrences(log, "Warn: unknown blend mode 'GL_MAYBE' in shader 'lights/defaultPointLight', "
                                   "substituting GL_ONE\n"), 1) << log;
        EXPECT_EQ(Occurrences(log, "Warn: unknown shader stage parameter 'sparkle' in shader "
                                   "'lights/defaultPointLight'\n"), 1) << log;
        EXPECT_EQ(Occurrences(log, "Debug: loading 'lights/squarelight1a' image as shader\n"), 3) << log;
        EXPECT_EQ(Occurrences(log, "R_FindImageFile could not find image 'lights/nosuchmap' in shader "
                                   "'lights/defaultDynamicLight'\n"), 1) << log;
        EXPECT_EQ(Occurrences(log, " -:lights/defaultDynamicLight (DEFAULTED)\n"), 1) << log;
        EXPECT_TRUE(R_ShaderTable().defaultDynamicLightShader->isDefault);
        EXPECT_FALSE(R_ShaderTable().defaultPointLightShader->isDefault);
        // The second start builds everything anew. Until its R_InitShaders empties the table, the
        // table still points into the cleared hunk, so no shader may be looked up in between.
        R_ShutdownImages();
        Hunk_Clear();
    }
    const Renderer::Test::ScriptPak pak(Renderer::Test::ScriptFiles { { "scripts/zz_lights.shader", fiveMods } });
    ASSERT_TRUE(pak.Made());
    R_InitImages();
    // DropMessage runs the start and hands back the text of the drop, so the test goes on and can
    // compare it.
    EXPECT_EQ(Sys::detail::DropMessage([] { R_InitShaders(); }),
        "ERROR: too many tcMod stages in shader 'lights/defaultProjectedLight'");
}

TEST_F(ShaderStartLive, ReadsTheGameScriptsAndOurOwnAtStart)
{
    std::string many = "table many {";
    // 1025 values are enough to bring the FUNCTABLE_SIZE warning expected below.
    for (int i = 0; i < 1025; i++)
        many += " " + std::to_string(i);
    const Renderer::Test::ScriptPak pak(Renderer::Test::ScriptFiles {
        { "scripts/zz_light.shader",
            "lights/defaultPointLight\n{\n\tsurfaceparm nodraw\n\tcull front\n\tfrobnicate 1\n}\n" },
        { "scripts/zz_broken.shader", "broken/one {\n" },
        { "scripts/zz_tables.shader", "table barsramp { 0, 1 }\ntable empty { }\n" + many + " }\n" },
    });
    ASSERT_TRUE(pak.Made());
    FS::PakPath::LoadPak(FS::Test::ZipPak(Renderer::Test::kPak085, "pak6-patch085", ""), std::nullopt, "",
        FS::PakPath::Dependencies::Skip);
    ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
    R_SetTextureNameSource(TextureNameSource::GlGenTextures);

    CvarCapture capture;
    R_InitImages();
    R_InitShaders();
    // The first expression is split into words as the console would split it; the second reads a
    // table from the script made above, so it also shows that the faulty tables after it did no
    // harm.
    for (const std::vector<std::string>& args : { std::vector<std::string> { "shaderexp", "(", "2", "*", "3", ")", "-", "1" },
             std::vector<std::string> { "shaderexp", "barsramp[0.5]" } }) {
        Cmd::legacyArgs = args;
        R_ShaderExpCmd();
    }
    Cmd::legacyArgs.clear();
    const std::string log = capture.Text();

    // The 3 are the scripts made here; the broken one counts too, as it is loaded before its
    // syntax is judged.
    EXPECT_EQ(Occurrences(log, "Debug: loading 'scripts/"), 21 + 3) << log;
    EXPECT_EQ(Occurrences(log, "Warn: Bad shader file scripts/zz_broken.shader has incorrect syntax.\n"), 1) << log;
    // Counted without a file name, so a complaint about any of the game's own scripts would fail
    // here.
    EXPECT_EQ(Occurrences(log, "Bad shader file"), 1) << log;
    EXPECT_EQ(Occurrences(log, "Warn: invalid cull parm 'front' in shader 'lights/defaultPointLight'\n"), 1) << log;
    EXPECT_EQ(
        Occurrences(log, "Warn: unknown general shader parameter 'frobnicate' in 'lights/defaultPointLight'\n"), 1)
        << log;
    EXPECT_EQ(Occurrences(log, "Warn: Empty shader table\n"), 1) << log;
    EXPECT_EQ(Occurrences(log, "Warn: FUNCTABLE_SIZE hit\n"), 1) << log;
    // The operations are 2, *, 3, - and 1; parentheses only group and add none.
    EXPECT_EQ(Occurrences(log, "5 total ops\n5.000000 result\n"), 1) << log;
    // The constant 0.5 and the table lookup are the two operations. Half way into the two values {
    // 0, 1 } lies the second one, 1.
    EXPECT_EQ(Occurrences(log, "2 total ops\n1.000000 result\n"), 1) << log;
    // The surfaceparm line still counts although the two lines after it are faulty.
    EXPECT_EQ(R_ShaderTable().defaultPointLightShader->surfaceBits, 0x80);
    // The pak loaded with LoadPak is not tied to a scope as ScriptPak is, so it is removed by hand
    // for the tests that follow.
    FS::PakPath::ClearPaks();
}

} // namespace
