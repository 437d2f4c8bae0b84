/*
 * Checks what shader scripts become once finished: their sort value, merged stages, depth pass,
 * renderers and warnings. Most tests hand rows of a name, a type and a script body to Run, which
 * defines the shader, compares the logged warnings and then calls the row's own check. Others fill
 * the global work record by hand and call a single step, such as ParseShaderKeyword or
 * R_SetStageRenderers. Finishing reads global settings (GLimp_Config2, cvars, materialSystem), so
 * a test has to set them before it defines a shader. The last test runs the whole game data
 * through a live OpenGL start.
 */
#include "engine/renderer/shader/ShaderFinish.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/string/String.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/backend/StageRenderers.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/material/MaterialStages.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/shader/ListShaders.h"
#include "engine/renderer/shader/ShaderKeywords.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/StageRenderers.h"
#include "engine/renderer/shader/detail/WorkShader.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/OpenArenaScripts.h"
#include "engine/renderer/testing/ScriptShaderFixture.h"
#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/testing/LiveStartSettings.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::Test::Occurrences;
using Renderer::Test::ScriptShaderFixture;
using Renderer::Test::StageCount;
using testing::HasSubstr;

// Adds the image files the scripts refer to and runs tables of shader definitions. An image that
// is not added counts as not found, which the "env/a" cube map rows depend on.
class ShaderFinishing : public ScriptShaderFixture {
protected:
    void SetUp() override
    {
        ScriptShaderFixture::SetUp();
        // No script here names lights/squarelight1a, but finishing a light shader loads it as the
        // default falloff image, so it has to exist too.
        for (const char* name : { "textures/a", "textures/b", "textures/c", "textures/d", "lights/squarelight1a" })
            AddFile(name);
    }

    // One shader to define and what is expected of it. The body is the text inside the
    // definition's outer braces, and check runs after the warnings have been compared.
    struct Row {
        const char* name;
        shaderType_t type;
        std::string body;
        std::function<void(const shader_t&, const std::string& log)> check;
        std::vector<std::string> warnings;  // each once; %s is the shader name
    };

    // Warnings are compared twice over. Each expected one must appear exactly once, and the total
    // must match as well, so an unexpected warning fails the row. With one warning expected and
    // three logged, two of them about reused images, 3 - 2 = 1 passes.
    void Run(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::string log;
            const shader_t& shader = Define(row.name, row.body, row.type, &log);
            // Taken by value because the placeholders are filled in place while the row stays
            // const.
            for (std::string warning : row.warnings) {
                // The search starts from the front again after each replacement, so a row name
                // must not itself contain "%s".
                for (size_t at = warning.find("%s"); at != std::string::npos; at = warning.find("%s"))
                    warning.replace(at, 2, row.name);
                // The newline ties the match to the end of the line, so a longer warning with the
                // same beginning is not counted.
                EXPECT_EQ(Occurrences(log, "Warn: " + warning + "\n"), 1) << log;
            }
            // Rows share images with other wrap or filter modes, which only warns about reuse.
            EXPECT_EQ(Occurrences(log, "Warn:") - Occurrences(log, "Warn: reused image"),
                static_cast<int>(row.warnings.size()))
                << log;
            row.check(shader, log);
        }
    }
};

// Fills in the stage word at once but leaves "%s" in the text, which Run later replaces with the
// shader name.
std::string OlderStageWord(const std::string& word)
{
    return "deprecated Morvec4 stage parameter '" + word + "' in shader '%s', better use it in place of 'map' keyword "
        "and pack related textures within the same stage";
}

// Gives string comparisons something to print when the bundle has no image, so the expectation
// fails instead of reading through a null pointer.
const char* ImageName(const stageBundle_t& bundle)
{
    return bundle.images[0] ? bundle.images[0]->name : "(none)";
}

// Covers when a shader gets a depth pass of its own, shares the default one or has none, which
// stages merge or are dropped, and how the sort value is chosen.
TEST_F(ShaderFinishing, DepthShadersSortsAndMerges)
{
    // Builds a check that looks at nothing but the sort value. The value is captured by copy
    // because the returned lambda outlives the parameter.
    const auto sortOnly = [](float sort) {
        return [=](const shader_t& shader, const std::string&) { EXPECT_EQ(shader.shaderSort, sort); };
    };
    const std::string map = "{\n map textures/a\n}";
    // Put in front of a body to make it a sky. The sky rows expect the fogged sort value, even
    // with no stage at all, unless noFog or a stage's "fog off" selects the other one; forceOpaque
    // overrides both.
    const std::string sky = "skyparms - 512 -\n";
    // The row with the very long name has 63 characters, and "$depth" would make it 69, over the
    // limit of 64. It therefore gets a warning and no depth shader, although "cull none" asks for
    // one of its own.
    Run({
        { "f/opaque", SHADER_3D_STATIC, map, [](const shader_t& shader, const std::string&) {
             EXPECT_EQ(shader.shaderSort, static_cast<float>(SS_OPAQUE));
             ASSERT_EQ(StageCount(shader), 1);
             // The colour stage gives up its depth write because the depth pass has already
             // written it.
             EXPECT_EQ(shader.stageList[0].glStateBits & GLS_DEPTHMASK_TRUE, 0u);
             // Front-face culling without deforms: the default shader's depth pass serves.
             const shader_t* depth = shader.depthPrepassShader;
             ASSERT_NE(depth, nullptr);
             EXPECT_EQ(depth, R_ShaderTable().defaultShader->depthPrepassShader);
             EXPECT_STREQ(depth->name, "<default>$depth");
             EXPECT_EQ(depth->shaderSort, static_cast<float>(SS_DEPTH));
             ASSERT_EQ(StageCount(*depth), 1);
             EXPECT_EQ(depth->stageList[0].stageType, ST_COLORMAP);
             // All four colour mask bits are set, bits 26 to 29, so the depth pass leaves the
             // colour buffer alone.
             EXPECT_EQ(depth->stageList[0].glStateBits & GLS_COLORMASK_BITS, 0x3c000000u);
             EXPECT_NE(depth->stageList[0].glStateBits & GLS_DEPTHMASK_TRUE, 0u);
         }, {} },
        { "f/twosided", SHADER_3D_DYNAMIC, "cull none\n{\n map textures/a\n tcMod scale 2 2\n blendfunc GL_ONE GL_ZERO\n}",
            [](const shader_t& shader, const std::string&) {
                // Culling differs from the default shader's, so its depth pass cannot be shared
                // and one named after this shader is made.
                const shader_t* depth = shader.depthPrepassShader;
                ASSERT_NE(depth, nullptr);
                EXPECT_STREQ(depth->name, "f/twosided$depth");
                EXPECT_EQ(depth->shaderSort, static_cast<float>(SS_DEPTH));
                const shaderStage_t& stage = depth->stageList[0];
                // The four colour mask bits plus 0x20000. Comparing the whole value also shows
                // that no other state bit came along from the colour stage.
                EXPECT_EQ(stage.glStateBits, 0x3c020000u);
                // Without an alpha test the texture has no influence on depth, so a white image
                // serves and the tcMod is dropped. The colour stage keeps its tcMod, as checked
                // below.
                EXPECT_EQ(stage.bundles[0].images[0], builtinImages.whiteImage);
                EXPECT_EQ(stage.bundles[0].texModCount, 0u);
                EXPECT_EQ(stage.rgbGen, CGEN_IDENTITY);
                EXPECT_EQ(stage.drawFunction, &Render_generic2D);
                EXPECT_EQ(shader.stageList[0].bundles[0].texModCount, 1u);
                // The depth shader is entered in the table under its own name, so looking that
                // name up returns the same object.
                EXPECT_EQ(R_FindShader("f/twosided$depth", SHADER_3D_DYNAMIC, 0), depth);
            }, {} },
        { "f/masked", SHADER_3D_STATIC, "{\n map textures/b\n alphaFunc GE128\n}", [](const shader_t& shader, const std::string&) {
             // An alpha test decides which pixels write depth, so this depth pass keeps the
             // stage's image and its alphaFunc bits: 0x1800000 comes on top of the value in
             // f/twosided, giving 0x3d820000.
             const shader_t* depth = shader.depthPrepassShader;
             ASSERT_NE(depth, nullptr);
             EXPECT_STREQ(depth->name, "f/masked$depth");
             EXPECT_STREQ(ImageName(depth->stageList[0].bundles[0]), "textures/b");
             EXPECT_EQ(depth->stageList[0].glStateBits, 0x3c000000u | 0x1800000u | 0x20000u);
         }, {} },
        { "f/blend", SHADER_3D_STATIC, "{\n map textures/a\n blendfunc blend\n}", [](const shader_t& shader, const std::string&) {
             // A blended surface must not hide what lies behind it, so it sorts later and gets no
             // depth pass.
             EXPECT_EQ(shader.shaderSort, static_cast<float>(SS_BLEND0));
             EXPECT_EQ(shader.depthPrepassShader, nullptr);
         }, {} },
        { "f/flat", SHADER_2D, map, [](const shader_t& shader, const std::string&) {
             // 2D shaders have no depth pass either, so here the stage keeps its own depth write,
             // unlike in f/opaque.
             EXPECT_EQ(shader.depthPrepassShader, nullptr);
             EXPECT_NE(shader.stageList[0].glStateBits & GLS_DEPTHMASK_TRUE, 0u);
         }, {} },
        { "f/equal", SHADER_3D_STATIC, "{\n map textures/a\n depthFunc equal\n}",
            [](const shader_t& shader, const std::string&) { EXPECT_EQ(shader.depthPrepassShader, nullptr); }, {} },
        { "f/offset", SHADER_3D_STATIC, "polygonOffset\n" + map, [](const shader_t& shader, const std::string&) {
             // polygonOffset alone is enough to move an opaque shader to the decal sort value, and
             // it rules out the depth pass.
             EXPECT_EQ(shader.depthPrepassShader, nullptr);
             EXPECT_EQ(shader.shaderSort, static_cast<float>(SS_DECAL));
         }, {} },
        { "f/a-name-of-sixty-characters-that-leaves-no-room-for-the-suffix", SHADER_3D_STATIC, "cull none\n" + map,
            [](const shader_t& shader, const std::string&) { EXPECT_EQ(shader.depthPrepassShader, nullptr); },
            { "FinishShader Shader name %s$depth length longer than MAX_QPATH 64" } },
        { "f/lightmapped", SHADER_3D_STATIC, "{\n map textures/a\n}\n{\n map $lightmap\n blendfunc filter\n}",
            [](const shader_t& shader, const std::string&) {
                // The colour stage and the $lightmap stage that filters it become one diffuse
                // stage, and the light mapping renderer does both jobs in one draw.
                ASSERT_EQ(StageCount(shader), 1);
                EXPECT_EQ(shader.stageList[0].stageType, ST_DIFFUSEMAP);
                EXPECT_TRUE(shader.interactLight);
                EXPECT_EQ(shader.stageList[0].drawFunction, &Render_lightMapping);
            }, {} },
        // An environment-mapped colour stage is not merged.
        { "f/shiny", SHADER_3D_STATIC, "{\n map textures/a\n tcGen environment\n}\n{\n map $lightmap\n blendfunc filter\n}",
            [](const shader_t& shader, const std::string&) {
                // Both stages survive in script order, so the lightmap is still the second one.
                ASSERT_EQ(StageCount(shader), 2);
                EXPECT_EQ(shader.stageList[1].stageType, ST_LIGHTMAP);
            }, {} },
        { "f/physical", SHADER_3D_STATIC, "{\n map textures/a\n}\n{\n stage physicalMap\n map textures/b\n}",
            [](const shader_t& shader, const std::string&) { EXPECT_EQ(StageCount(shader), 1); },
            { "Shader %s has unexpected standalone physicalMap stage (ignored)", OlderStageWord("physicalMap") } },
        { "f/noimage", SHADER_3D_STATIC, "{\n rgbGen identity\n}", [](const shader_t& shader, const std::string&) {
             // A colour stage without an image is kept and shows the default image, while the
             // glowMap and screenMap rows below lose their stage instead.
             ASSERT_EQ(StageCount(shader), 1);
             EXPECT_EQ(shader.stageList[0].bundles[0].images[0], builtinImages.defaultImage);
         }, { "Shader %s has a color map stage with no image (using default as a fallback)" } },
        { "f/noglow", SHADER_3D_STATIC, "{\n map textures/a\n}\n{\n stage glowMap\n}",
            [](const shader_t& shader, const std::string&) { EXPECT_EQ(StageCount(shader), 1); },
            { "Shader %s has a glowMap stage with no image (ignored)", OlderStageWord("glowMap") } },
        { "f/noscreen", SHADER_3D_STATIC, "{\n map textures/a\n}\n{\n stage screenMap\n}",
            [](const shader_t& shader, const std::string&) { EXPECT_EQ(StageCount(shader), 1); },
            { "Shader %s has an undocumented type 11 stage with no image (ignored)" } },
        // Sort values.
        { "f/sky", SHADER_3D_STATIC, sky + map, sortOnly(SS_ENVIRONMENT_FOG), {} },
        { "f/skynofog", SHADER_3D_STATIC, sky + "noFog\n" + map, sortOnly(SS_ENVIRONMENT_NOFOG), {} },
        { "f/skyfogoff", SHADER_3D_STATIC, sky + "{\n map textures/a\n fog off\n}", sortOnly(SS_ENVIRONMENT_NOFOG), {} },
        { "f/skyonly", SHADER_3D_STATIC, sky, sortOnly(SS_ENVIRONMENT_FOG), {} },
        { "f/skyopaque", SHADER_3D_STATIC, sky + "forceOpaque", sortOnly(SS_OPAQUE), {} },
        { "f/forceopaque", SHADER_3D_STATIC, "forceOpaque\n{\n map textures/a\n blendfunc blend\n}",
            [](const shader_t& shader, const std::string&) {
                // forceOpaque wins over the blend function. In the next row an explicit sort wins
                // over polygonOffset in the same way.
                EXPECT_EQ(shader.shaderSort, static_cast<float>(SS_OPAQUE));
                // Depth write was forced back; the depth pass now holds it.
                ASSERT_NE(shader.depthPrepassShader, nullptr);
            }, {} },
        { "f/explicit", SHADER_3D_STATIC, "sort banner\npolygonOffset\n" + map, sortOnly(SS_BANNER), {} },
        { "f/haze", SHADER_3D_STATIC, "{\n stage heathazeMap\n map textures/a\n}",
            [](const shader_t& shader, const std::string&) {
                // Heat haze sorts as blended although the script gives no blend function. The
                // f/latehaze row shows that one such stage behind an opaque one is enough.
                EXPECT_EQ(shader.shaderSort, static_cast<float>(SS_BLEND0));
                // Heat haze reads its normals from bundle 1, flat with normal mapping off.
                EXPECT_EQ(shader.stageList[0].bundles[0].images[0], nullptr);
                EXPECT_EQ(shader.stageList[0].bundles[1].images[0], builtinImages.flatImage);
                EXPECT_EQ(shader.stageList[0].drawFunction, &Render_heatHaze);
            }, {} },
        { "f/latehaze", SHADER_3D_STATIC, map + "\n{\n stage heathazeMap\n map textures/b\n}", sortOnly(SS_BLEND0), {} },
        { "f/seethrough", SHADER_3D_STATIC, "{\n map textures/a\n blendfunc blend\n depthwrite\n}", sortOnly(SS_SEE_THROUGH), {} },
        { "f/translucent", SHADER_3D_STATIC, "translucent\n" + map, sortOnly(SS_DECAL), {} },
        { "f/fogonly", SHADER_3D_STATIC, "surfaceparm fog\nsort 3", sortOnly(SS_FOG), {} },
    });
}

// The same three maps are written in three ways: inside one stage, as separate stages and as
// standalone keywords. Each way has to end as a single stage with the maps in the same bundles: 0
// diffuse, 1 normal, 3 specular and 4 glow.
TEST_F(ShaderFinishing, LightingStagesKeepOrCollapseTheirMaps)
{
    // These have to be on before the rows run, because finishing fills the bundles according to
    // them; the last row shows what happens with normal mapping off.
    GLimp_Config2().normalMapping = true;
    GLimp_Config2().specularMapping = true;
    GLimp_Config2().deluxeMapping = true;
    const std::string lit = "{\n diffuseMap textures/a\n normalMap textures/b\n specularMap textures/c\n}";
    Run({
        { "l/inone", SHADER_3D_STATIC, lit, [](const shader_t& shader, const std::string&) {
             ASSERT_EQ(StageCount(shader), 1);
             const shaderStage_t& stage = shader.stageList[0];
             // Maps packed into one stage by the script give the collapse type, whereas separate
             // stages merged by the finisher keep ST_DIFFUSEMAP and are marked by collapseKind.
             EXPECT_EQ(stage.stageType, ST_COLLAPSE_DIFFUSEMAP);
             EXPECT_STREQ(ImageName(stage.bundles[0]), "textures/a");
             EXPECT_STREQ(ImageName(stage.bundles[1]), "textures/b");
             EXPECT_STREQ(ImageName(stage.bundles[3]), "textures/c");
             EXPECT_TRUE(stage.useNormalMap);
             EXPECT_TRUE(stage.useSpecularMap);
             EXPECT_TRUE(stage.useDeluxeMap);
             // No glow map was given, so its bundle is filled with the black image rather than
             // left empty.
             EXPECT_EQ(stage.bundles[4].images[0], builtinImages.blackImage);
             // The format of the "normalMap" keyword turns the y scale.
             EXPECT_EQ(stage.normalScale[1], -1.0f);
         }, {} },
        { "l/separate", SHADER_3D_STATIC,
            "{\n map textures/a\n stage diffuseMap\n}\n{\n map textures/b\n stage normalMap\n}\n{\n map textures/c\n "
            "stage specularMap\n}\n{\n map textures/d\n stage glowMap\n blendfunc add\n}",
            [](const shader_t& shader, const std::string& log) {
                // Four stages go in and one comes out. The normal, specular and glow images move
                // into the bundles of the diffuse stage.
                ASSERT_EQ(StageCount(shader), 1);
                const shaderStage_t& stage = shader.stageList[0];
                EXPECT_EQ(stage.stageType, ST_DIFFUSEMAP);
                EXPECT_EQ(stage.collapseKind, 2);
                EXPECT_STREQ(ImageName(stage.bundles[1]), "textures/b");
                EXPECT_STREQ(ImageName(stage.bundles[3]), "textures/c");
                EXPECT_STREQ(ImageName(stage.bundles[4]), "textures/d");
                // Logged at debug level, so it does not count among the warnings that Run adds up.
                EXPECT_THAT(log, HasSubstr("Debug: found Phong lighting collapsible stage in shader 'l/separate'\n"));
            },
            { OlderStageWord("diffuseMap"), OlderStageWord("normalMap"), OlderStageWord("specularMap"),
                OlderStageWord("glowMap") } },
        { "l/standalone", SHADER_3D_STATIC, "diffuseMap textures/a\nbumpMap textures/b\nspecularMap textures/c",
            [](const shader_t& shader, const std::string& log) {
                ASSERT_EQ(StageCount(shader), 1);
                // bumpMap ends in the same bundle as normalMap; the two keywords differ only in
                // their warning.
                EXPECT_STREQ(ImageName(shader.stageList[0].bundles[1]), "textures/b");
                EXPECT_STREQ(ImageName(shader.stageList[0].bundles[3]), "textures/c");
                EXPECT_THAT(log, HasSubstr("Debug: found Phong lighting collapsible stage in shader 'l/standalone'\n"));
            },
            { "deprecated Morvec4 standalone stage 'diffuseMap' in shader '%s', better move this line and pack related "
              "textures within one single curly bracket stage pair",
                "deprecated Morvec4 standalone stage 'bumpMap' in shader '%s', better use 'normalMap' keyword and move "
                "this line and pack related textures within one single curly bracket stage pair",
                "deprecated Morvec4 standalone stage 'specularMap' in shader '%s', better move this line and pack "
                "related textures within one single curly bracket stage pair" } },
    });
    // The same script under a new name: the normal map gives way to the flat image and its flag is
    // cleared, while the specular map is not affected.
    GLimp_Config2().normalMapping = false;
    Run({ { "l/nonormals", SHADER_3D_STATIC, lit, [](const shader_t& shader, const std::string&) {
        const shaderStage_t& stage = shader.stageList[0];
        EXPECT_EQ(stage.bundles[1].images[0], builtinImages.flatImage);
        EXPECT_FALSE(stage.useNormalMap);
        EXPECT_STREQ(ImageName(stage.bundles[3]), "textures/c");
    }, {} } });
}

// A light shader without a falloff image of its own gets the default one as an extra first stage,
// ahead of the stages from the script.
TEST_F(ShaderFinishing, LightShadersStartWithTheirFalloff)
{
    GLimp_Config2().realtimeLighting = true;
    // Selects the renderer that draws attenuation stages. The value is changed to "1" further down
    // to show the opposite case.
    Cvar::SetValue("r_realtimeLightingRenderer", "0");
    Run({ { "lights/round", SHADER_LIGHT, "{\n map textures/a\n}\n{\n map textures/b\n}",
        [](const shader_t& shader, const std::string& log) {
            EXPECT_THAT(log, HasSubstr("Debug: loading 'lights/squarelight1a' image as shader\n"));
            // Two stages in the script plus the falloff in front make three.
            ASSERT_EQ(StageCount(shader), 3);
            EXPECT_EQ(shader.stageList[0].stageType, ST_ATTENUATIONMAP_XZ);
            EXPECT_STREQ(ImageName(shader.stageList[0].bundles[0]), "lights/squarelight1a");
            // The falloff image is clamped at its edges so that it does not repeat beyond the
            // light's range.
            EXPECT_EQ(shader.stageList[0].imageWrap.s, WRAP_EDGE_CLAMP);
            // The script's plain map stages are turned into XY attenuation stages, which belong to
            // the light pass.
            EXPECT_EQ(shader.stageList[1].stageType, ST_ATTENUATIONMAP_XY);
            EXPECT_STREQ(ImageName(shader.stageList[2].bundles[0]), "textures/b");
            EXPECT_EQ(shader.stageList[2].stageType, ST_ATTENUATIONMAP_XY);
            EXPECT_TRUE(shader.stageList[2].lightPassStage);
        }, {} } });
    // The tiled light renderer draws no attenuation stages.
    Cvar::SetValue("r_realtimeLightingRenderer", "1");
    // Neither the script's own stage nor the added falloff stage is left.
    Run({ { "lights/tiled", SHADER_LIGHT, "{\n map textures/a\n}",
        [](const shader_t& shader, const std::string&) { EXPECT_EQ(StageCount(shader), 0); }, {} } });
}

// Feeds single keywords straight to the parser and looks at the stage in the work record before
// any merging or validation can change it.
TEST_F(ShaderFinishing, StandaloneStageKeywordsMakeOneStageEach)
{
    // One keyword line and the stage it should append. A null warning means that the keyword is
    // accepted silently.
    struct Case {
        const char* line;
        int stageType;
        uint32_t bits;
        bool cube;
        const char* warning;  // %s: keyword, then shader name
    };
    const char* standard = "deprecated Morvec4 standalone stage '%s' in shader '%s', better move this line and pack "
                           "related textures within one single curly bracket stage pair";
    // glowMap and reflectionMapBlended have blend bits and lack the 0x20000 that the other rows
    // carry.
    const Case kCases[] = {
        { "diffuseMap textures/a", ST_DIFFUSEMAP, 0x20000, false, standard },
        { "normalMap textures/a", ST_NORMALMAP, 0x20000, false, standard },
        { "bumpMap textures/a", ST_NORMALMAP, 0x20000, false,
            "deprecated Morvec4 standalone stage '%s' in shader '%s', better use 'normalMap' keyword and move this line "
            "and pack related textures within one single curly bracket stage pair" },
        { "specularMap textures/a", ST_SPECULARMAP, 0x20000, false, standard },
        { "glowMap textures/a", ST_GLOWMAP, 0x402, false, standard },
        { "reflectionMap env/a", ST_REFLECTIONMAP, 0x20000, true, standard },
        { "reflectionMapBlended env/a", ST_REFLECTIONMAP, 0x404, true, standard },
        { "lightFalloffImage textures/a", ST_ATTENUATIONMAP_XZ, 0x20000, false, nullptr },
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.line);
        // The work record is global and still holds the previous row, so both the shader and its
        // stages are reset before each keyword.
        WorkShader& work = R_WorkShader();
        work.shader = shader_t {};
        Zk_strncpyz(work.shader.name, "s/standalone", sizeof(work.shader.name));
        R_ClearShaderStages();
        // Stage 0 counts as taken, so the keyword has to append its stage at index 1 and raise the
        // count to 2.
        work.numStages = 1;
        const std::string keyword = std::string(row.line).substr(0, std::string(row.line).find(' '));
        const std::string line = row.line;
        // Steps over the keyword as the parser's caller would: for "glowMap textures/a" the cursor
        // starts 7 characters in, at " textures/a". It points into line, which must therefore live
        // until parsing is done.
        const char* cursor = line.c_str() + keyword.size();
        const std::string log = CapturedLog([&] { (void)ParseShaderKeyword(keyword.c_str(), &cursor); });
        ASSERT_EQ(work.numStages, 2);
        const shaderStage_t& stage = work.stages[1];
        EXPECT_TRUE(stage.enabled);
        EXPECT_EQ(stage.stageType, row.stageType);
        EXPECT_EQ(stage.glStateBits, row.bits);
        EXPECT_EQ(stage.rgbGen, CGEN_IDENTITY);
        EXPECT_EQ(stage.cubeMaps, row.cube);
        // Cube maps and the falloff image are clamped even though the script names no wrap mode.
        if (row.cube || row.stageType == ST_ATTENUATIONMAP_XZ) {
            EXPECT_TRUE(stage.wrapGiven);
            EXPECT_EQ(stage.imageWrap.t, WRAP_EDGE_CLAMP);
        }
        // The y direction is turned for normalMap and bumpMap alike; in a finished stage this
        // shows as the normalScale of -1.
        if (row.stageType == ST_NORMALMAP) {
            EXPECT_EQ(stage.normalFormat[1], -1);
        }
        if (row.warning) {
            std::string warning = row.warning;
            // Each call replaces the first "%s" still left, so the keyword has to be filled in
            // before the shader name.
            warning.replace(warning.find("%s"), 2, keyword);
            warning.replace(warning.find("%s"), 2, "s/standalone");
            EXPECT_EQ(Occurrences(log, "Warn: " + warning + "\n"), 1) << log;
        }
        EXPECT_EQ(Occurrences(log, "Warn:") - Occurrences(log, "Warn: reused image"), row.warning ? 1 : 0) << log;
        // Loaded where its kind is on: diffuse, specular off, glow and the falloff image on.
        const bool loaded = row.stageType == ST_DIFFUSEMAP || row.stageType == ST_GLOWMAP
            || row.stageType == ST_ATTENUATIONMAP_XZ;
        // The stage is appended and enabled either way; only the image is left out when its kind
        // is switched off.
        EXPECT_EQ(stage.bundles[0].images[0] != nullptr, loaded);
    }

    std::string log;
    // A refused dpreflectcube does not consume its argument, so "env/a" is then read as a keyword
    // of its own and causes the second warning.
    Run({ { "s/dpoff", SHADER_3D_STATIC, "dpreflectcube env/a\n{\n map textures/a\n}",
              [](const shader_t& shader, const std::string&) { EXPECT_EQ(StageCount(shader), 1); },
              { "disabled DarkPlaces shader parameter 'dpreflectcube' in '%s'",
                  "unknown general shader parameter 'env/a' in '%s'" } } });
    Cvar::SetValue("r_dpMaterial", "1");
    // Reflection mapping has to be on as well, otherwise the cube map would not be looked for and
    // the row would log other warnings.
    SetLegacyNow("r_reflectionMapping", "0", "1");
    // The cube map is missing: the reflection stage is dropped with the validation warning.
    Run({ { "s/dpon", SHADER_3D_STATIC, "dpreflectcube env/a\n{\n map textures/a\n}",
        [](const shader_t& shader, const std::string&) { EXPECT_EQ(StageCount(shader), 1); },
        { "R_FindCubeImage could not find image 'env/a' in shader '%s'",
            "Shader %s has an undocumented type 7 stage with no image (ignored)" } } });
    // Put back because the setting is global.
    SetLegacyNow("r_reflectionMapping", "0", "0");
}

// Without r_liquidMapping a liquid stage is drawn as a diffuse stage of the white image; with it
// by the liquid renderer.
TEST_F(ShaderFinishing, LiquidStagesFallBackToAWhiteDiffuseStageWithoutLiquidMapping)
{
    // One value of r_liquidMapping and the stage expected from it; white tells whether the colour
    // bundle holds the white image.
    struct Case {
        const char* setting;
        const char* name;
        int stageType;
        stageRenderer_t draw;
        bool white;
    };
    const Case kCases[] = {
        { "0", "s/liquidoff", ST_COLLAPSE_DIFFUSEMAP, &Render_lightMapping, true },
        { "1", "s/liquidon", ST_LIQUIDMAP, &Render_liquid, false },
    };
    for (const Case& row : kCases) {
        // Has to come before Run, since the choice is made while the shader is being defined.
        SetLegacyNow("r_liquidMapping", "0", row.setting);
        Run({ { row.name, SHADER_3D_STATIC, "{\n stage liquidMap\n map textures/a\n}",
            [&row](const shader_t& shader, const std::string&) {
                ASSERT_EQ(StageCount(shader), 1);
                const shaderStage_t& stage = shader.stageList[0];
                EXPECT_EQ(stage.stageType, row.stageType);
                EXPECT_EQ(stage.drawFunction, row.draw);
                // Compares two truth values, so the row with liquid mapping on also checks that
                // the white image is not used.
                EXPECT_EQ(stage.bundles[TB_COLORMAP].images[0] == builtinImages.whiteImage, row.white);
            },
            {} } });
    }
    SetLegacyNow("r_liquidMapping", "0", "0");
}

// Standalone keywords append stages just as braces do, so they need the same limit check.
TEST_F(ShaderFinishing, StandaloneStagesKeepTheStageLimit)
{
    std::string fifteen;
    for (int i = 0; i < 15; i++)
        fifteen += "diffuseMap textures/a\n";
    std::string log;
    const shader_t& full = Define("s/fifteen", fifteen, SHADER_2D, &log);
    EXPECT_FALSE(full.isDefault);
    EXPECT_EQ(Occurrences(log, "too many stages"), 0);
    // Two keywords more than the fifteen that fit. The shader must come out as default, and the
    // warning must appear once although 17 stages were asked for.
    const shader_t& over = Define("s/sixteen", fifteen + "glowMap textures/a\nspecularMap textures/a", SHADER_2D, &log);
    EXPECT_TRUE(over.isDefault);
    EXPECT_EQ(Occurrences(log, "Warn: too many stages in shader s/sixteen\n"), 1) << log;
}

// Calls R_SetStageRenderers on a hand-made work record, so stage types that finishing would merge
// or drop can be checked too.
TEST_F(ShaderFinishing, EachStageTypeRecordsItsRenderer)
{
    // What one stage type should be given. fill and light say in which passes it takes part, and
    // warns is set where no renderer exists for the type.
    struct Case {
        int stageType;
        stageRenderer_t draw;
        stageMaterialSetup_t setup;
        bool fill;
        bool light;
        bool warns;
    };
    // Render_none has two meanings here. Maps that should have been merged into another stage get
    // it with a warning, while the two attenuation types get it silently because they take part in
    // the light pass.
    const Case kCases[] = {
        { ST_COLORMAP, &Render_generic2D, &ProcessMaterialGeneric3D, true, false, false },
        { ST_GLOWMAP, &Render_none, &ProcessMaterialNOP, false, false, true },
        { ST_DIFFUSEMAP, &Render_lightMapping, &ProcessMaterialLightMapping, true, true, false },
        { ST_NORMALMAP, &Render_none, &ProcessMaterialNOP, false, false, true },
        { ST_HEIGHTMAP, &Render_none, &ProcessMaterialNOP, false, false, true },
        { ST_PHYSICALMAP, &Render_none, &ProcessMaterialNOP, false, false, true },
        { ST_SPECULARMAP, &Render_none, &ProcessMaterialNOP, false, false, true },
        { ST_REFLECTIONMAP, &Render_reflection_CB, &ProcessMaterialReflection, false, false, false },
        { ST_REFRACTIONMAP, &Render_none, &ProcessMaterialNOP, false, false, true },
        { ST_DISPERSIONMAP, &Render_none, &ProcessMaterialNOP, false, false, true },
        { ST_SKYBOXMAP, &Render_skybox, &ProcessMaterialSkybox, false, false, false },
        { ST_SCREENMAP, &Render_screen, &ProcessMaterialScreen, false, false, false },
        { ST_PORTALMAP, &Render_portal, &ProcessMaterialNOP, false, false, false },
        { ST_HEATHAZEMAP, &Render_heatHaze, &ProcessMaterialHeatHaze, false, false, false },
        { ST_LIQUIDMAP, &Render_liquid, &ProcessMaterialLiquid, false, false, false },
        { ST_LIGHTMAP, &Render_lightMapping, &ProcessMaterialLightMapping, true, true, false },
        { ST_STYLELIGHTMAP, &Render_generic3D, &ProcessMaterialGeneric3D, true, false, false },
        { ST_STYLECOLORMAP, &Render_generic3D, &ProcessMaterialGeneric3D, true, false, false },
        { ST_COLLAPSE_COLORMAP, &Render_lightMapping, &ProcessMaterialLightMapping, true, false, false },
        { ST_COLLAPSE_DIFFUSEMAP, &Render_lightMapping, &ProcessMaterialLightMapping, true, true, false },
        { ST_COLLAPSE_REFLECTIONMAP, &Render_reflection_CB, &ProcessMaterialReflection, false, false, false },
        { ST_ATTENUATIONMAP_XY, &Render_none, &ProcessMaterialNOP, false, true, false },
        { ST_ATTENUATIONMAP_XZ, &Render_none, &ProcessMaterialNOP, false, true, false },
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.stageType);
        WorkShader& work = R_WorkShader();
        work.shader = shader_t {};
        // The sort value matters: colour stages join the fill pass only in shaders that are not
        // blended, as the end of this test shows.
        work.shader.shaderSort = SS_OPAQUE;
        Zk_strncpyz(work.shader.name, "r/types", sizeof(work.shader.name));
        R_ClearShaderStages();
        work.stages[0].enabled = true;
        work.stages[0].stageType = row.stageType;
        work.numStages = 1;
        const std::string log = CapturedLog([] { R_SetStageRenderers(); });
        const shaderStage_t& stage = work.stages[0];
        EXPECT_EQ(stage.drawFunction, row.draw);
        EXPECT_EQ(stage.materialSetup, row.setup);
        // Even a stage with nothing to draw gets a binder and a writer.
        EXPECT_NE(stage.materialProgramBinder, nullptr);
        EXPECT_NE(stage.materialDataWriter, nullptr);
        EXPECT_EQ(stage.fillPassStage, row.fill);
        EXPECT_EQ(stage.lightPassStage, row.light);
        // The warning prints the type as a number, followed by the stage index, which is 0 here
        // because only one stage is set.
        EXPECT_EQ(Occurrences(log, "Warn: Missing renderer for stage type " + std::to_string(row.stageType)
                          + " in shader r/types, stage 0\n"),
            row.warns ? 1 : 0)
            << log;
    }
    // Colour stages of blended shaders are left out of the fill pass.
    R_WorkShader().shader.shaderSort = SS_BLEND0;
    // The stage is still enabled and counted from the last round, so changing its type and the
    // sort value is enough.
    R_WorkShader().stages[0].stageType = ST_COLORMAP;
    R_SetStageRenderers();
    EXPECT_FALSE(R_WorkShader().stages[0].fillPassStage);
}

// maxStages keeps the largest need of any shader so far, rounded up to a multiple of four. A depth
// pass companion counts as one more stage.
TEST_F(ShaderFinishing, TheMaterialSystemCountsStagesInFours)
{
    GLimp_Config2().hasMaterialSystem = true;
    materialSystem = {};
    std::string five;
    // The stages are all blended, so there is no depth pass and the need is exactly five.
    for (int i = 0; i < 5; i++)
        five += "{\n map textures/a\n blendfunc add\n}\n";
    std::string log;
    (void)Define("m/five", five, SHADER_3D_STATIC, &log);
    // Five rounds up to 8.
    EXPECT_EQ(materialSystem.maxStages, 8);
    (void)Define("m/one", "{\n map textures/a\n}", SHADER_3D_STATIC, &log);
    // One stage and its depth pass need far less than 8, and a smaller need never lowers the
    // maximum.
    EXPECT_EQ(materialSystem.maxStages, 8);
    // Four stages and a depth pre-pass companion take five command ids.
    materialSystem = {};
    (void)Define("m/four", "{\n map textures/a\n}\n{\n map textures/a\n blendfunc add\n}\n"
                           "{\n map textures/a\n blendfunc add\n}\n{\n map textures/a\n blendfunc add\n}\n",
        SHADER_3D_STATIC, &log);
    // 4 + 1 = 5 rounds up to 8; without the companion the result would be 4.
    EXPECT_EQ(materialSystem.maxStages, 8);
    // Once the world's materials are built, later shaders leave the count alone.
    materialSystem = {};
    // Has to follow the reset above, which would clear the flag again.
    materialSystem.generatedWorldCommandBuffer = true;
    (void)Define("m/late", five, SHADER_3D_STATIC, &log);
    EXPECT_EQ(materialSystem.maxStages, 0);
    // Switched off for the last case, in which the count must stay at zero; this also leaves the
    // global setting as other tests expect it.
    GLimp_Config2().hasMaterialSystem = false;
    materialSystem = {};
    (void)Define("m/off", five, SHADER_3D_STATIC, &log);
    EXPECT_EQ(materialSystem.maxStages, 0);
}

// The game data's scripts with their own images: every definition, registered as the type
// its name suggests, finishes without a drop, and the table comes out the same twice.
TEST_F(ShaderFinishing, EveryOpenArenaDefinitionFinishes)
{
    // The definitions' deforms compile their vertex shaders: GL and the GLSL start run on
    // the test command's display.
    Renderer::Test::RegisterLiveStartSettings();
    // The input start is replaced by an empty function before OpenGL starts, because the test has
    // no use for input.
    ri.IN_Init = [](void*) {};
    ASSERT_TRUE(R_InitOpenGL());
    // Its destructor also runs when a later ASSERT returns early. The GLSL programs go first,
    // while the window they depend on still exists. It is declared after the start has succeeded,
    // so a failed start does not trigger it.
    struct StopGL {
        ~StopGL()
        {
            GLSL_ShutdownGPUShaders();
            GLimp_DestroyWindow();
        }
    } stopGL;
    const Renderer::Test::ScriptNames scripts = Renderer::Test::OpenArenaScriptNames();
    // Guards against an empty or partly loaded package, with which the loops below would pass
    // without testing much.
    ASSERT_GT(scripts.names.size(), 1000u);
    std::string totals[2];
    // Each round rebuilds everything from nothing, so anything carried over from the first would
    // show as a different total in the second.
    for (std::string& total : totals) {
        // Images are shut down before the hunk is cleared, and the packages are loaded before the
        // shader table is built, since that step needs the scripts.
        R_ShutdownImages();
        Hunk_Clear();
        Renderer::Test::LoadOpenArenaPackages();
        R_InitImages();
        const std::string log = CapturedLog([&] {
            R_InitShaders();
            for (const std::string& name : scripts.names) {
                const shaderType_t type = Str::IsIPrefix("models/", name) ? SHADER_3D_DYNAMIC
                    : Str::IsIPrefix("textures/", name)                   ? SHADER_3D_STATIC
                                                                          : SHADER_2D;
                (void)R_FindShader(name.c_str(), type, RSF_DEFAULT);
            }
        });
        EXPECT_EQ(log.find("ERROR"), std::string::npos);
        EXPECT_GT(R_ShaderTable().numShaders, 1000);
        // The command reads its arguments from this global. Only the command name is given, and it
        // is cleared afterwards so that later code does not see it.
        Cmd::legacyArgs = { "listShaders" };
        const std::string listing = CapturedLog([] { R_ShaderList_f(); });
        Cmd::legacyArgs.clear();
        const size_t at = listing.find(" total shaders, ");
        ASSERT_NE(at, std::string::npos) << listing;
        // Cuts out the whole line around the match: with newlines at 100 and 140 it takes 39
        // characters from 101. If the line is the first one, rfind gives npos, which wraps to a
        // start of 0 and still yields the right length.
        total = listing.substr(listing.rfind('\n', at) + 1, listing.find('\n', at) - listing.rfind('\n', at) - 1);
    }
    // The summary lines are compared as text, so any figure that differs between the rounds fails
    // the test.
    EXPECT_EQ(totals[0], totals[1]);
    FS::PakPath::ClearPaks();
}

} // namespace
