/*
 * Checks stage parsing by writing small shader scripts, building them and comparing the stage, its
 * images and the logged warnings. Most of the coverage is in tables of rows that the fixture's Run
 * method defines as one shader each and checks after finishing. ParseWorkStage instead calls
 * ParseStage directly, for states that finishing would change or hide. Separate tests cover
 * scripts that must end as a default shader, the drop at a fifth texture modifier, and maps found
 * in a package. Expected state bits are written as numbers, so a change to a flag's value shows up
 * here.
 */
#include "engine/renderer/shader/StageParse.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/detail/WorkShader.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/ScriptPak.h"
#include "engine/renderer/testing/ScriptShaderFixture.h"
#include "engine/renderer/video/Cinematic.h"

namespace {

using Renderer::Test::Occurrences;
using Renderer::Test::ReadCount;
using Renderer::Test::ScriptShaderFixture;
using Renderer::Test::StageCount;
using testing::HasSubstr;

class StageKeywords : public ScriptShaderFixture {
protected:
    // The base set-up has to run first, since the files are added to what it prepares. These three
    // names are the images that the rows can load without adding files of their own.
    void SetUp() override
    {
        ScriptShaderFixture::SetUp();
        for (const char* name : { "textures/a", "textures/b", "textures/c" })
            AddFile(name);
    }

    // One script and what must come of it. A "%s" in a warning stands for the shader name, which
    // is not known until Run makes it up.
    struct Row {
        std::string body;  // the lines of one stage block
        std::function<void(const shaderStage_t&)> check;
        std::vector<std::string> warnings;  // each once, and no others
    };

    // Each row as the one stage of a "2D" shader of its own, checked on the permanent record.
    void Run(const std::vector<Row>& rows)
    {
        // Each row gets a new name, so no row finds the shader of another. The assertion on the
        // stage count leaves Run, not the whole test: the rows after it are skipped, and the test
        // body goes on behind the call.
        for (const Row& row : rows) {
            SCOPED_TRACE(row.body);
            std::string log;
            const std::string name = "t/" + std::to_string(counter++);
            const shader_t& shader = Define(name, "{\n" + row.body + "\n}", SHADER_2D, &log);
            EXPECT_FALSE(shader.isDefault) << log;
            ASSERT_EQ(StageCount(shader), 1) << log;
            for (const std::string& warning : row.warnings) {
                std::string text = warning;
                // Puts the shader name in place of every "%s". The loop ends because the generated
                // names, such as "t/7", hold no "%s" themselves.
                for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s"))
                    text.replace(at, 2, name);
                // The prefix and the line end are part of the search, so the whole message must
                // match and must appear once. With the count below, this also rules out any
                // warning that the row does not list.
                EXPECT_EQ(Occurrences(log, "Warn: " + text + "\n"), 1) << log;
            }
            // Rows share images with other wrap modes, which only warns about reuse.
            EXPECT_EQ(Occurrences(log, "Warn:") - Occurrences(log, "Warn: reused image"),
                static_cast<int>(row.warnings.size()))
                << log;
            row.check(shader.stageList[0]);
        }
    }

    // The stage block parsed into work stage 0 of a shader named "t/work", not finished.
    bool ParseWorkStage(const std::string& block, std::string* log)
    {
        // Sets up by hand what ParseStage expects to find in the shared work shader: an empty
        // shader with a name for the warnings, cleared stages, and storage for texture modifiers.
        // The storage pointer is set after the clearing, so the clearing cannot undo it.
        WorkShader& work = R_WorkShader();
        work.shader = shader_t {};
        Zk_strncpyz(work.shader.name, "t/work", sizeof(work.shader.name));
        R_ClearShaderStages();
        work.stages[0].bundles[0].texModList = work.texMods[0];
        // The block has to start behind its "{", as ParseStage expects that to be read already,
        // and to end with "}" unless the missing brace is what is being tested.
        const char* cursor = block.c_str();
        bool parsed = false;
        *log = CapturedLog([&] { parsed = ParseStage(&work.stages[0], &cursor); });
        return parsed;
    }

    // Goes on counting over several Run calls in one test, which keeps names unique there. Each
    // test has a fixture object of its own and starts again at 0.
    int counter = 0;
};

uint32_t Bits(const shaderStage_t& stage)
{
    return stage.glStateBits;
}

TEST_F(StageKeywords, BlendsAndDepthWrites)
{
    // Normal maps are loaded only with normal mapping on; a stage of its own has no renderer.
    GLimp_Config2().normalMapping = true;
    // A normal map alone in a stage parses well but gets this warning when the shader is finished,
    // so rows that turn the stage into ST_NORMALMAP must list it.
    const std::string noRenderer = "Missing renderer for stage type 3 in shader %s, stage 0";
    // Captures by value, because the returned check runs later, inside Run, when these parameters
    // are gone.
    const auto bits = [](uint32_t expected, int rgbGen) {
        return [=](const shaderStage_t& stage) {
            EXPECT_EQ(Bits(stage), expected);
            EXPECT_EQ(stage.rgbGen, rgbGen);
        };
    };
    const auto deprecated = [](const std::string& word) {
        return "deprecated Morvec4 blend parameter '" + word + "' in shader '%s', better use it in place of 'map' "
            "keyword and pack related textures within the same stage";
    };
    // Reading the numbers: "add" is source 0x2 plus destination 0x400, so 0x402, and 0x20000 is
    // the depth-write bit. Blending clears that bit unless "depthwrite" is given, before or after.
    // "GL_ONE GL_ZERO" would be 0x202 but is folded into no blending, which leaves 0x20000 alone.
    // An unknown factor is replaced by GL_ONE, so "GL_FOO GL_ZERO" ends up the same way.
    std::vector<Row> rows = {
        { "map textures/a\nblendfunc GL_ONE GL_ZERO", bits(0x20000, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\nblendfunc add", bits(0x402, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\ndepthwrite\nblendfunc add", bits(0x20402, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\nblendfunc add\ndepthwrite", bits(0x20402, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\nblendFunc filter", bits(0x204, CGEN_IDENTITY), {} },
        { "map textures/a\nblend modulate", bits(0x204, CGEN_IDENTITY), {} },
        { "map textures/a\nblendfunc blend", bits(0x4010, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\nblendfunc none", bits(0x401, CGEN_IDENTITY), {} },
        // A stage that is no colour stage keeps writing depth under a blend.
        { "stage heathazeMap\nmap textures/a\nblendfunc add", bits(0x20402, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\nblendfunc GL_FOO GL_ZERO", bits(0x20000, CGEN_IDENTITY_LIGHTING),
            { "unknown blend mode 'GL_FOO' in shader '%s', substituting GL_ONE" } },
        { "map textures/a\nblendfunc GL_ONE , GL_BAR", bits(0x402, CGEN_IDENTITY_LIGHTING),
            { "unknown blend mode 'GL_BAR' in shader '%s', substituting GL_ONE" } },
        // The new source factor stays with the earlier destination factor, depth write as it was.
        { "map textures/a\nblendfunc add\nblendfunc GL_DST_COLOR", bits(0x404, CGEN_IDENTITY),
            { "missing parm for blend in shader '%s'" } },
        { "map textures/a\nblendfunc GL_DST_COLOR", bits(0x20004, CGEN_IDENTITY),
            { "missing parm for blend in shader '%s'" } },
        { "map textures/a\nblendfunc", bits(0x20000, CGEN_IDENTITY_LIGHTING), { "missing parm for blend in shader '%s'" } },
        { "map textures/a\nblendfunc add\nmaskDepth", bits(0x402, CGEN_IDENTITY_LIGHTING), {} },
        // Closing: the OR of depth function, polygon mode, alpha test, masks, factors and depth write.
        { "map textures/a\nblendfunc blend\ndepthFunc equal\nwireFrame\nalphaFunc GE128\nmaskRed\nmaskBlue\ndepthwrite",
            bits(0x4010 | 0x200000 | 0x40000 | 0x1800000 | 0x4000000 | 0x10000000 | 0x20000, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\nmaskGreen\nmaskAlpha", bits(0x28020000, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\nmaskColor", bits(0x1c020000, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\nmaskRed\nmaskColorAlpha", bits(0x3c020000, CGEN_IDENTITY_LIGHTING), {} },
        { "map textures/a\nblendfunc blend\nblendfunc diffuseMap",
            [](const shaderStage_t& stage) {
                // The stage names are accepted by the blend keyword too. They change the type and
                // leave the factors of the earlier "blendfunc blend", 0x4000 and 0x10, in place.
                EXPECT_EQ(stage.stageType, ST_DIFFUSEMAP);
                EXPECT_EQ(Bits(stage), 0x4010u);
            },
            { deprecated("diffuseMap") } },
        { "map textures/a\nblendfunc normalMap",
            [](const shaderStage_t& stage) {
                EXPECT_EQ(stage.stageType, ST_NORMALMAP);
                // No factors were set before, so the stage stays opaque and goes on writing depth.
                EXPECT_EQ(Bits(stage), 0x20000u);
            },
            { deprecated("normalMap"), noRenderer } },
        { "map textures/a\nblendfunc bumpMap", [](const shaderStage_t& stage) { EXPECT_EQ(stage.stageType, ST_NORMALMAP); },
            { "deprecated Morvec4 blend parameter 'bumpMap' in shader '%s', better use 'normalMap' keyword in place of 'map' "
              "keyword and pack related textures within the same stage", noRenderer } },
    };

    // Every factor name with its bit. GL_ONE has 0x2 as a source and 0x400 as a destination, so
    // the two lists cannot share values. GL_SRC_ALPHA_SATURATE appears only as a source.
    const std::pair<const char*, uint32_t> sources[] = { { "GL_ONE", 0x2 }, { "GL_ZERO", 0x1 }, { "GL_DST_COLOR", 0x4 },
        { "GL_ONE_MINUS_DST_COLOR", 0x8 }, { "GL_SRC_ALPHA", 0x10 }, { "GL_ONE_MINUS_SRC_ALPHA", 0x20 },
        { "GL_DST_ALPHA", 0x40 }, { "GL_ONE_MINUS_DST_ALPHA", 0x80 }, { "GL_SRC_ALPHA_SATURATE", 0x100 } };
    const std::pair<const char*, uint32_t> destinations[] = { { "GL_ONE", 0x400 }, { "GL_ZERO", 0x200 },
        { "GL_SRC_ALPHA", 0x2000 }, { "GL_ONE_MINUS_SRC_ALPHA", 0x4000 }, { "GL_DST_ALPHA", 0x8000 },
        { "GL_ONE_MINUS_DST_ALPHA", 0x10000 }, { "GL_SRC_COLOR", 0x800 }, { "GL_ONE_MINUS_SRC_COLOR", 0x1000 } };
    for (const auto& [name, bit] : sources) {
        // GL_ONE and GL_SRC_ALPHA are the two source factors for which a stage without "rgbGen"
        // gets identity lighting. The fixed destination GL_SRC_COLOR, 0x800, keeps the GL_ONE row
        // from being folded into an opaque stage.
        const int rgbGen = bit == 0x2 || bit == 0x10 ? CGEN_IDENTITY_LIGHTING : CGEN_IDENTITY;
        rows.push_back({ std::string("map textures/a\nblendfunc ") + name + " GL_SRC_COLOR", bits(bit | 0x800, rgbGen), {} });
    }
    // GL_DST_COLOR is the fixed source here for the same reason: with GL_ONE, the GL_ZERO row
    // would turn into 0x20000. With it, that row is 0x4 plus 0x200, so 0x204.
    for (const auto& [name, bit] : destinations)
        rows.push_back({ std::string("map textures/a\nblendfunc GL_DST_COLOR ") + name, bits(0x4 | bit, CGEN_IDENTITY), {} });
    Run(rows);
}

TEST_F(StageKeywords, MapsShowBuiltinOrLoadedImages)
{
    std::vector<Row> rows;
    // Four spellings for each of three built-in images. The table holds pointers to members, so
    // the image itself is looked up when the check runs.
    const std::pair<const char*, image_t* BuiltinImages::*> aliases[] = { { "$whiteimage", &BuiltinImages::whiteImage },
        { "$white", &BuiltinImages::whiteImage }, { "_white", &BuiltinImages::whiteImage },
        { "*white", &BuiltinImages::whiteImage }, { "$blackimage", &BuiltinImages::blackImage },
        { "$black", &BuiltinImages::blackImage }, { "_black", &BuiltinImages::blackImage },
        { "*black", &BuiltinImages::blackImage }, { "$flatimage", &BuiltinImages::flatImage },
        { "$flat", &BuiltinImages::flatImage }, { "_flat", &BuiltinImages::flatImage },
        { "*flat", &BuiltinImages::flatImage } };
    for (const auto& alias : aliases) {
        // Copied out and captured by value, since the loop variable no longer exists when Run
        // calls the check.
        image_t* BuiltinImages::*image = alias.second;
        rows.push_back({ std::string("map ") + alias.first,
            [image](const shaderStage_t& stage) { EXPECT_EQ(stage.bundles[0].images[0], builtinImages.*image); }, {} });
    }
    rows.push_back({ "clampmap textures/a", [](const shaderStage_t& stage) {
                        ASSERT_NE(stage.bundles[0].images[0], nullptr);
                        // "clampmap" clamps both axes whatever the stage says. Another row loads
                        // the same file through "map" with other wrapping, which is the reuse
                        // warning that Run leaves out of its count.
                        EXPECT_STREQ(stage.bundles[0].images[0]->name, "textures/a");
                        EXPECT_EQ(stage.bundles[0].images[0]->wrapType, (wrapType_t { WRAP_CLAMP, WRAP_CLAMP }));
                    }, {} });
    // Finishing shows the white image in light-map stages.
    rows.push_back({ "map $lightmap", [](const shaderStage_t& stage) {
                        EXPECT_EQ(stage.stageType, ST_LIGHTMAP);
                        EXPECT_EQ(stage.bundles[0].images[0], builtinImages.whiteImage);
                    }, {} });
    // Forty names on one line, eight more than a bundle holds. The first 32 must be kept in order,
    // so slot 31 holds "anim/f31", and the other eight must cause neither a warning nor a read.
    std::string animMap = "animMap 10";
    for (int i = 0; i < 40; i++) {
        AddFile("anim/f" + std::to_string(i));
        animMap += " anim/f" + std::to_string(i);
    }
    rows.push_back({ animMap, [](const shaderStage_t& stage) {
                        EXPECT_EQ(stage.bundles[0].frameCount, 32);
                        EXPECT_EQ(stage.bundles[0].framesPerSecond, 10.0f);
                        ASSERT_NE(stage.bundles[0].images[31], nullptr);
                        EXPECT_STREQ(stage.bundles[0].images[31]->name, "anim/f31");
                    }, {} });
    // Specular mapping is off: the keyword succeeds and loads nothing.
    rows.push_back({ "map textures/a\nspecularMap textures/b", [](const shaderStage_t& stage) {
                        // Bundle 3 is where the specular map would be. The kind is still 2,
                        // because the keyword sets it before the load and whatever the load does.
                        EXPECT_EQ(stage.bundles[3].images[0], nullptr);
                        EXPECT_EQ(stage.collapseKind, 2);
                    }, {} });
    // A missing video still has a handle, and the stage shows its image (which draws the
    // default image while the video is stopped).
    rows.push_back({ "videoMap intro.roq", [](const shaderStage_t& stage) {
                        ASSERT_GE(stage.bundles[0].videoHandle, 0);
                        EXPECT_TRUE(stage.bundles[0].showsVideo);
                        EXPECT_EQ(stage.bundles[0].images[0], CIN_VideoImage(stage.bundles[0].videoHandle));
                    }, { "couldn't open video video/intro.roq: No such file" } });
    Run(rows);
    // One read for "textures/a", which two rows share, and 32 for the frames. Built-in images need
    // no read, "textures/b" is not read with specular mapping off, and the frames past the limit
    // are not read either.
    EXPECT_EQ(ReadCount(), 1 + 32);
}

TEST_F(StageKeywords, ImageBitsFollowTheStageAndTheKind)
{
    // With normal mapping off, the "normalMap" rows would load nothing and the lookup below would
    // find no image.
    GLimp_Config2().normalMapping = true;
    struct Case {
        const char* body;
        const char* image;
        uint32_t bits;
    };
    // Every case has an image name of its own, because an image that is already loaded would be
    // reused with the bits of its first load. "highQuality" expects the picmip bit since that
    // keyword turns picmip off as well.
    const Case kCases[] = {
        { "map bits/plain", "bits/plain", 0 },
        { "noPicMip\nmap bits/nopicmip", "bits/nopicmip", IMAGE_NO_PICMIP },
        { "highQuality\nmap bits/hq", "bits/hq", IMAGE_NO_PICMIP },
        { "fitScreen\nmap bits/fit", "bits/fit", IMAGE_FIT_SCREEN },
        { "stage heathazeMap\nmap bits/haze", "bits/haze", IMAGE_NORMAL_MAP },
        { "stage liquidMap\nmap bits/liquid", "bits/liquid", IMAGE_NORMAL_MAP },
        { "map $whiteimage\nnormalMap bits/normal", "bits/normal", IMAGE_NORMAL_MAP },
        // Only a map loaded at the closing "}" sees the stage's alpha test.
        { "alphaFunc GE128\nmap bits/tested", "bits/tested", IMAGE_ALPHA_TESTED },
        { "alphaFunc GE128\nmap $whiteimage\nnormalMap bits/early", "bits/early", IMAGE_NORMAL_MAP },
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.body);
        AddFile(row.image);
        std::string log;
        (void)Define(std::string("t/") + row.image, std::string("{\n") + row.body + "\n}", SHADER_2D, &log);
        const image_t* image = nullptr;
        // The image is searched by name in the global list, not through the shader, because the
        // cases put it into different bundles and some do not give a usable shader.
        for (const image_t* candidate : imageList) {
            if (!std::strcmp(candidate->name, row.image))
                image = candidate;
        }
        ASSERT_NE(image, nullptr) << log;
        // Only these four bits are compared, so other bits on the image do not matter here.
        EXPECT_EQ(image->bits & (IMAGE_NO_PICMIP | IMAGE_FIT_SCREEN | IMAGE_NORMAL_MAP | IMAGE_ALPHA_TESTED), row.bits);
    }
}

TEST_F(StageKeywords, MissingImagesAndBadArgumentsMakeADefaultShader)
{
    struct Case {
        const char* body;
        const char* warning;  // %s: the shader name
    };
    // Each body must make ParseStage return false. In the "tcMod" rows "map textures/a" is fine by
    // itself, but the stage is given up before the closing brace, so that image is not loaded. An
    // unknown "tcMod" name gives up the shader, whereas unknown "rgbGen" or "tcGen" names only
    // warn.
    const Case kCases[] = {
        { "map textures/missing", "R_FindImageFile could not find image 'textures/missing' in shader '%s'" },
        { "clampmap textures/missing", "R_FindImageFile could not find 'textures/missing' in shader '%s'" },
        { "animMap 2 textures/a textures/missing", "R_FindImageFile could not find 'textures/missing' in shader '%s'" },
        { "cubeMap env/missing", "R_FindCubeImage could not find 'env/missing' in shader '%s'" },
        { "map", "'map' missing parameter in shader '%s'" },
        { "clampmap", "missing parameter for 'clampmap' keyword in shader '%s'" },
        { "animMap", "missing parameter for 'animMap' keyword in shader '%s'" },
        { "videoMap", "missing parameter for 'videoMap' keyword in shader '%s'" },
        { "cubeMap", "missing parameter for 'cubeMap' keyword in shader '%s'" },
        { "alphaFunc", "missing parameter for 'alphaFunc' keyword in shader '%s'" },
        { "depthfunc", "missing parameter for 'depthfunc' keyword in shader '%s'" },
        { "depthFade", "missing parameter for 'depthFade' keyword in shader '%s'" },
        { "map textures/a\ntcMod scroll 1", "missing scale scroll parms in shader '%s'" },
        { "map textures/a\ntcMod scale 1", "missing scale parms in shader '%s'" },
        { "map textures/a\ntcMod turb", "missing tcMod turb parms in shader '%s'" },
        { "map textures/a\ntcMod turb 0 1", "missing tcMod turb in shader '%s'" },
        { "map textures/a\ntcMod stretch", "missing stretch parms in shader '%s'" },
        { "map textures/a\ntcMod transform 1 0 0 1 0", "missing transform parms in shader '%s'" },
        { "map textures/a\ntcMod rotate", "missing tcMod rotate parms in shader '%s'" },
        { "map textures/a\ntcMod wobble 1", "unknown tcMod 'wobble' in shader '%s'" },
    };
    int i = 0;
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.body);
        const std::string name = "bad/" + std::to_string(i++);
        std::string log;
        // Warnings beyond the listed one are allowed here, unlike in Run; only the listed one has
        // to appear exactly once.
        const shader_t& shader = Define(name, std::string("{\n") + row.body + "\n}", SHADER_3D_STATIC, &log);
        EXPECT_TRUE(shader.isDefault);
        std::string warning = row.warning;
        warning.replace(warning.find("%s"), 2, name);
        EXPECT_EQ(Occurrences(log, "Warn: " + warning + "\n"), 1) << log;
        // Registration gives 0 for such a shader.
        EXPECT_EQ(RE_RegisterShader(name.c_str(), 0), 0);
    }
}

TEST_F(StageKeywords, TcGenLightmapWithoutLightStylesShowsBlack)
{
    SetLegacyNow("r_lightStyles", "1", "0");
    std::string log;
    // Parsed without finishing, so that the image in the work stage is the one the parser chose.
    // The image is loaded at the closing brace, when the light-map coordinates are already known.
    ASSERT_TRUE(ParseWorkStage("tcGen lightmap\nmap textures/a\n}", &log)) << log;
    EXPECT_EQ(R_WorkShader().stages[0].bundles[0].images[0], builtinImages.blackImage);
    SetLegacyNow("r_lightStyles", "1", "1");
    ASSERT_TRUE(ParseWorkStage("tcGen lightmap\nmap textures/a\n}", &log)) << log;
    ASSERT_NE(R_WorkShader().stages[0].bundles[0].images[0], nullptr);
    EXPECT_STREQ(R_WorkShader().stages[0].bundles[0].images[0]->name, "textures/a");
    // A single read after two parses: the first showed the black image without touching
    // "textures/a", and the second loaded it.
    EXPECT_EQ(ReadCount(), 1);

    // The text ends without "}", which must fail even though the map line itself is good.
    EXPECT_FALSE(ParseWorkStage("map textures/a\n", &log));
    EXPECT_THAT(log, HasSubstr("Warn: no matching '}' found\n"));
}

TEST_F(StageKeywords, GeneratorsAndTests)
{
    // Needed for the first "alphaFunc GT0" row, whose warning about the missing replacement
    // appears only with r_dpMaterial on and r_dpBlend off.
    Cvar::SetValue("r_dpMaterial", "1");
    const auto gens = [](int rgbGen, int alphaGen) {
        return [=](const shaderStage_t& stage) {
            EXPECT_EQ(stage.rgbGen, rgbGen);
            EXPECT_EQ(stage.alphaGen, alphaGen);
        };
    };
    // Each row starts with a map, so the stage has an image. No row sets blending unless it says
    // so, hence the identity lighting expected wherever "rgbGen" is missing or unknown: the
    // closing brace chooses it for opaque stages.
    const std::string m = "map textures/a\n";
    std::vector<Row> rows = {
        { m + "rgbGen wave sin 0 1 0 2", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.rgbGen, CGEN_WAVEFORM);
             EXPECT_EQ(stage.rgbGenWave.shape, 1);
             EXPECT_EQ(stage.rgbGenWave.frequency, 2.0f);
         }, {} },
        { m + "rgbGen const ( 0.5 1 0.999 )", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.rgbGen, CGEN_CONST);
             // The bytes are truncated: 0.5 times 255 is 127.5 and gives 127, and 0.999 times 255
             // is 254.7 and gives 254.
             EXPECT_EQ(stage.constColor[0], 127);
             EXPECT_EQ(stage.constColor[1], 255);
             EXPECT_EQ(stage.constColor[2], 254);
         }, {} },
        { m + "rgbGen identity", gens(CGEN_IDENTITY, AGEN_IDENTITY), {} },
        { m + "rgbGen identityLighting", gens(CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY), {} },
        { m + "rgbGen entity", gens(CGEN_ENTITY, AGEN_IDENTITY), {} },
        { m + "rgbGen oneMinusEntity", gens(CGEN_ONE_MINUS_ENTITY, AGEN_IDENTITY), {} },
        { m + "rgbGen vertex", gens(CGEN_VERTEX, AGEN_VERTEX), {} },
        { m + "alphaGen entity\nrgbGen vertex", gens(CGEN_VERTEX, AGEN_ENTITY), {} },
        { m + "rgbGen exactVertex", gens(CGEN_VERTEX, AGEN_IDENTITY), {} },
        { m + "rgbGen oneMinusVertex", gens(CGEN_ONE_MINUS_VERTEX, AGEN_IDENTITY), {} },
        { m + "rgbGen lightingDiffuse", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.rgbGen, CGEN_IDENTITY_LIGHTING);
             EXPECT_EQ(stage.stageType, ST_DIFFUSEMAP);
         }, {} },
        { m + "rgbGen glow", gens(CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY), { "unknown rgbGen parameter 'glow' in shader '%s'" } },
        { m + "rgbGen", gens(CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY), { "missing parameters for rgbGen in shader '%s'" } },
        { m + "rgb time", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.rgbGen, CGEN_CUSTOM_RGB);
             // A lone operand counts as one operation. In the rows further down, "parm0 * 2" and
             // "0.5 + parm1" count three: two operands and the operator.
             EXPECT_EQ(stage.rgbExpression.numOps, 1u);
         }, {} },
        { m + "red 1\ngreen time\nblue 0.5", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.rgbGen, CGEN_CUSTOM_RGBs);
             // The type 20 stands for the word "time" in all rows that check it; constants are
             // checked through their value instead.
             EXPECT_EQ(stage.greenExpression.ops[0].type, 20);
         }, {} },
        { m + "colored", gens(CGEN_ENTITY, AGEN_ENTITY), {} },
        { m + "vertexColor", gens(CGEN_VERTEX, AGEN_VERTEX), {} },
        { m + "inverseVertexColor", gens(CGEN_ONE_MINUS_VERTEX, AGEN_ONE_MINUS_VERTEX), {} },
        { m + "alphaGen wave square 0 1 0 1", gens(CGEN_IDENTITY_LIGHTING, AGEN_WAVEFORM), {} },
        { m + "alphaGen const 0.25", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.alphaGen, AGEN_CONST);
             EXPECT_EQ(stage.constColor[3], 63);
         }, {} },
        { m + "alphaGen const", [](const shaderStage_t& stage) { EXPECT_EQ(stage.constColor[3], 0); }, {} },
        { m + "alphaGen vertex\nalphaGen identity", gens(CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY), {} },
        { m + "alphaGen oneMinusEntity", gens(CGEN_IDENTITY_LIGHTING, AGEN_ONE_MINUS_ENTITY), {} },
        { m + "alphaGen oneMinusVertex", gens(CGEN_IDENTITY_LIGHTING, AGEN_ONE_MINUS_VERTEX), {} },
        { m + "alphaGen lightingSpecular", gens(CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY),
            { "alphaGen lightingSpecular keyword not supported in shader '%s'" } },
        { m + "alphaGen shiny", gens(CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY),
            { "unknown alphaGen parameter 'shiny' in shader '%s'" } },
        { m + "alphaGen", gens(CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY), { "missing parameters for alphaGen in shader '%s'" } },
        { m + "alpha parm0 * 2", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.alphaGen, AGEN_CUSTOM);
             EXPECT_EQ(stage.alphaExpression.numOps, 3u);
         }, {} },
        { m + "color 1, 0, time, 0.5", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.rgbGen, CGEN_CUSTOM_RGBs);
             // One "color" line sets both generators and reads four expressions. Blue is the third
             // and alpha the fourth, which the next two lines pin down.
             EXPECT_EQ(stage.alphaGen, AGEN_CUSTOM);
             EXPECT_EQ(stage.blueExpression.ops[0].type, 20);
             EXPECT_EQ(stage.alphaExpression.ops[0].value, 0.5f);
         }, {} },
        { m + "alphaFunc GT0", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x3800000, 0x800000u); },
            { "alphaFunc 'GT0' will not be replaced by 'GE128' in shader '%s' because r_dpBlend compatibility layer is "
              "disabled" } },
        { m + "alphaFunc LT128", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x3800000, 0x1000000u); }, {} },
        { m + "alphaFunc GE128", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x3800000, 0x1800000u); }, {} },
        { m + "alphaFunc LTENT", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x3800000, 0x2000000u); }, {} },
        { m + "alphaFunc GTENT", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x3800000, 0x2800000u); }, {} },
        { m + "alphaFunc GE128\nalphaFunc EQ1", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x3800000, 0u); },
            { "invalid alphaFunc name 'EQ1' in shader '%s'" } },
        { m + "alphaTest 0.5 + parm1", [](const shaderStage_t& stage) {
             // The mask 0x3800000 cuts the alpha-test field out of the state bits. The tests are
             // numbers in that field, so GE128 is 0x1800000, the same as GT0 and LT128 or-ed
             // together, and each row compares the whole field instead of one bit.
             EXPECT_EQ(Bits(stage) & 0x3800000, 0x1800000u);
             EXPECT_EQ(stage.alphaTestExpression.numOps, 3u);
         }, {} },
        { m + "depthfunc equal", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x200000, 0x200000u); }, {} },
        { m + "depthfunc equal\nignoreAlphaTest", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x200000, 0u); }, {} },
        { m + "depthfunc always", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x200000, 0u); },
            { "unknown depthfunc 'always' in shader '%s'" } },
        { m + "blendfunc add\ndepthFade 0", [](const shaderStage_t& stage) {
             // "blendfunc add" stops depth writing, so the fade survives the closing brace and its
             // 0 becomes 1. The next row has no blending, still writes depth, and so loses its
             // fade.
             EXPECT_TRUE(stage.depthFadeGiven);
             EXPECT_EQ(stage.depthFadeValue, 1.0f);
         }, { "depthFade parameter <= 0 in '%s'" } },
        { m + "depthFade 8", [](const shaderStage_t& stage) { EXPECT_FALSE(stage.depthFadeGiven); },
            { "depth fade conflicts with depth mask in shader '%s'" } },
        { m + "tcGen environment", [](const shaderStage_t& stage) { EXPECT_TRUE(stage.tcGenEnvironment); }, {} },
        { m + "texGen base\ntcGen texture", [](const shaderStage_t& stage) { EXPECT_FALSE(stage.tcGenEnvironment); }, {} },
        { m + "tcGen sphere nodraw", [](const shaderStage_t&) {},
            { "unknown tcGen keyword 'sphere' not supported in shader '%s'" } },
        { m + "tcGen", [](const shaderStage_t&) {}, { "missing texGen parm in shader '%s'" } },
        { m + "nearest", [](const shaderStage_t& stage) {
             EXPECT_TRUE(stage.filterGiven);
             EXPECT_EQ(stage.imageFilter, FILTER_NEAREST);
         }, {} },
        { m + "tClamp", [](const shaderStage_t& stage) {
             EXPECT_TRUE(stage.wrapGiven);
             EXPECT_EQ(stage.imageWrap.t, WRAP_CLAMP);
             EXPECT_EQ(stage.imageWrap.s, WRAP_REPEAT);
         }, {} },
        { m + "fog off", [](const shaderStage_t& stage) { EXPECT_TRUE(stage.fogOff); }, {} },
        { m + "fog on", [](const shaderStage_t& stage) { EXPECT_FALSE(stage.fogOff); }, {} },
        { m + "fog", [](const shaderStage_t&) {}, { "missing parm for fog in shader '%s'" } },
        { m + "specularExponentMin 2\nfresnelBias time\ndepthScale 0.5", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.specularExponentMinExpression.numOps, 1u);
             EXPECT_EQ(stage.fresnelBiasExpression.ops[0].type, 20);
             EXPECT_EQ(stage.depthScaleExpression.ops[0].value, 0.5f);
         }, {} },
        { m + "stage screenMap", [](const shaderStage_t& stage) { EXPECT_EQ(stage.stageType, ST_SCREENMAP); }, {} },
        { m + "stage shinyMap", [](const shaderStage_t&) {}, { "unknown stage parameter 'shinyMap' in shader '%s'" } },
        { m + "stage", [](const shaderStage_t&) {}, { "missing parameters for stage in shader '%s'" } },
        { m + "detail", [](const shaderStage_t&) {}, { "unknown shader stage parameter 'detail' in shader '%s'" } },
    };
    Run(rows);

    // The same line under the three settings of the two variables: both on, it becomes GE128 with
    // a warning; with both off, GT0 stays without one. The first table had r_dpMaterial alone. The
    // variables are read during parsing, so they must change between the Run calls.
    Cvar::SetValue("r_dpBlend", "1");
    Run({ { m + "alphaFunc GT0", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x3800000, 0x1800000u); },
        { "alphaFunc 'GT0' will be replaced by 'GE128' in shader '%s' because r_dpBlend compatibility layer is "
          "enabled" } } });
    Cvar::SetValue("r_dpBlend", "0");
    Cvar::SetValue("r_dpMaterial", "0");
    Run({ { m + "alphaFunc GT0", [](const shaderStage_t& stage) { EXPECT_EQ(Bits(stage) & 0x3800000, 0x800000u); }, {} } });
}

TEST_F(StageKeywords, TextureModifiers)
{
    const std::string m = "map textures/a\n";
    const auto mod = [](int index, int type) {
        return [=](const shaderStage_t& stage) {
            // Guards the list access below it. A failure leaves only this check, and the cast
            // matches the unsigned counter.
            ASSERT_GT(stage.bundles[0].texModCount, uint64_t(index));
            EXPECT_EQ(stage.bundles[0].texModList[index].modType, type);
        };
    };
    std::vector<Row> rows = {
        { m + "tcMod turb 0.1 0.2 0.3 0.4", [](const shaderStage_t& stage) {
             // "turb" has four plain numbers, base first and frequency last, while "stretch" in a
             // later row begins with the name of a wave shape.
             ASSERT_EQ(stage.bundles[0].texModCount, 1u);
             const texMod_t& mod = stage.bundles[0].texModList[0];
             EXPECT_EQ(mod.modType, TMOD_TURBULENT);
             EXPECT_EQ(mod.wave.base, 0.1f);
             EXPECT_EQ(mod.wave.frequency, 0.4f);
         }, {} },
        { m + "tcMod scale 2 3", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.bundles[0].texModList[0].modType, TMOD_SCALE);
             EXPECT_EQ(stage.bundles[0].texModList[0].scale[1], 3.0f);
         }, {} },
        { m + "tcMod scroll 0.5 -1", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.bundles[0].texModList[0].modType, TMOD_SCROLL);
             EXPECT_EQ(stage.bundles[0].texModList[0].scroll[1], -1.0f);
         }, {} },
        { m + "tcMod stretch sin 1 0.5 0 2", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.bundles[0].texModList[0].modType, TMOD_STRETCH);
             EXPECT_EQ(stage.bundles[0].texModList[0].wave.amplitude, 0.5f);
         }, {} },
        { m + "tcMod transform 1 2 3 4 5 6", [](const shaderStage_t& stage) {
             const texMod_t& mod = stage.bundles[0].texModList[0];
             EXPECT_EQ(mod.modType, TMOD_TRANSFORM);
             // The script gives the four matrix numbers first and then the two offsets. 1 and 2
             // land at index 0 and 4, 3 and 4 at 1 and 5, and the offsets 5 and 6 at 12 and 13;
             // the rest is an identity matrix.
             const float expected[16] = { 1, 3, 0, 0, 2, 4, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1 };
             for (int i = 0; i < 16; i++)
                 EXPECT_EQ(mod.matrix[i], expected[i]) << i;
         }, {} },
        { m + "tcMod rotate 45", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.bundles[0].texModList[0].rotateDegreesPerSecond, 45.0f);
         }, {} },
        { m + "tcMod entityTranslate", mod(0, TMOD_ENTITY_TRANSLATE), {} },
        { m + "scroll time, 0.5", [](const shaderStage_t& stage) {
             const texMod_t& mod = stage.bundles[0].texModList[0];
             // Without "tcMod" in front, the keyword takes expressions and makes a type of its
             // own, TMOD_SCROLL2 in place of TMOD_SCROLL. "translate" gives the same type as
             // "scroll".
             EXPECT_EQ(mod.modType, TMOD_SCROLL2);
             EXPECT_EQ(mod.sExpression.ops[0].type, 20);
             EXPECT_EQ(mod.tExpression.ops[0].value, 0.5f);
         }, {} },
        { m + "translate 1, 2", mod(0, TMOD_SCROLL2), {} },
        { m + "scale 2, 2", mod(0, TMOD_SCALE2), {} },
        { m + "centerScale 2, 2", mod(0, TMOD_CENTERSCALE), {} },
        { m + "shear 1, 0", mod(0, TMOD_SHEAR), {} },
        { m + "rotate time * 10", [](const shaderStage_t& stage) {
             const texMod_t& mod = stage.bundles[0].texModList[0];
             EXPECT_EQ(mod.modType, TMOD_ROTATE2);
             EXPECT_EQ(mod.rExpression.numOps, 3u);
         }, {} },
        { m + "tcMod scale 2 2\ntcMod scroll 1 1\nscroll 1, 1\ntcMod rotate 1", [](const shaderStage_t& stage) {
             // Four is the most a stage can hold. Both ways of writing share one list and keep the
             // order of the script, so the expression form sits at index 2 between the others.
             ASSERT_EQ(stage.bundles[0].texModCount, 4u);
             EXPECT_EQ(stage.bundles[0].texModList[2].modType, TMOD_SCROLL2);
             EXPECT_EQ(stage.bundles[0].texModList[3].modType, TMOD_ROTATE);
         }, {} },
        { m + "normalFormat X -Y Z", [](const shaderStage_t& stage) {
             // Every letter stands in its own place, and a minus sign flips the axis. The next row
             // shows that lower-case letters are accepted too.
             EXPECT_EQ(stage.normalFormat[0], 1);
             EXPECT_EQ(stage.normalFormat[1], -1);
             EXPECT_EQ(stage.normalFormat[2], 1);
         }, {} },
        { m + "normalFormat -x y -Z", [](const shaderStage_t& stage) {
             EXPECT_EQ(stage.normalFormat[0], -1);
             EXPECT_EQ(stage.normalFormat[2], -1);
         }, {} },
        { m + "normalFormat X Z Y", [](const shaderStage_t& stage) { EXPECT_EQ(stage.normalFormat[0], 0); },
            { "unknown normalFormat parm in shader '%s': 'Z'" } },
        { m + "normalFormat X", [](const shaderStage_t& stage) { EXPECT_EQ(stage.normalFormat[0], 0); },
            { "missing normalFormat parm in shader '%s'" } },
        { m + "normalScale 2 2", [](const shaderStage_t& stage) {
             // With two values the third is set to 1 without a warning; with only one, as in the
             // last row, there is a warning and the second keeps its default of 1.
             EXPECT_EQ(stage.normalScale[0], 2.0f);
             EXPECT_EQ(stage.normalScale[1], 2.0f);
             EXPECT_EQ(stage.normalScale[2], 1.0f);
         }, {} },
        { m + "normalScale 2 -1 3", [](const shaderStage_t& stage) {
             // A negative scale is used as written. The warning only recommends the other keyword.
             EXPECT_EQ(stage.normalScale[1], -1.0f);
             EXPECT_EQ(stage.normalScale[2], 3.0f);
         }, { "not recommended negative normalScale parm in shader '%s': '-1.000000', better use 'normalFormat' to "
              "swap normal map channel direction" } },
        { m + "normalScale 2", [](const shaderStage_t& stage) { EXPECT_EQ(stage.normalScale[1], 1.0f); },
            { "missing normalScale parm in shader '%s'" } },
    };
    Run(rows);
}

TEST_F(StageKeywords, AFifthTextureModifierDropsTheLoad)
{
    // Two "tcMod" lines, one expression line, another "tcMod" line and a last expression line make
    // five, so the limit must count both forms together. The script is only added here, since the
    // drop has to happen inside the call below that catches its message.
    Add("t/five\n{\n  {\n    map textures/a\n    tcMod scale 1 1\n    tcMod scale 1 1\n    scroll 1, 1\n"
        "    tcMod scroll 1 1\n    rotate 1\n  }\n}\n");
    EXPECT_EQ(Sys::detail::DropMessage([] { (void)R_FindShader("t/five", SHADER_3D_STATIC, 0); }),
        "ERROR: too many tcMod stages in shader 't/five'");
}

// A map line longer than a fixed line buffer would hold is still one name.
TEST_F(StageKeywords, MapLinesOfAnyLengthStayOneName)
{
    // Gives "long word0 word1" and so on up to "word299". No such file is added, so the shader
    // turns into a default one, and the warning shows the name as the parser put it together.
    // Finding the last two words there proves that nothing was cut off.
    std::string longName = "long";
    for (int i = 0; i < 300; i++)
        longName += " word" + std::to_string(i);
    std::string log;
    const shader_t& shader = Define("t/long", "{\nmap " + longName + "\n}", SHADER_2D, &log);
    EXPECT_TRUE(shader.isDefault);
    // The lookup reads the first word of the whole line.
    EXPECT_THAT(log, HasSubstr("word298 word299' in shader 't/long'"));
}

// An uncompressed 2 × 2 true-colour TGA file.
std::string SmallTga()
{
    // The fixed header of a TGA file is 18 bytes. Byte 2 is the image type, 12 and 14 the low
    // bytes of width and height, and 16 the bits per pixel. The pixels follow directly: 2 times 2
    // times 3 bytes make 12.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    tga += std::string(12, '\x40');
    return tga;
}

TEST_F(StageKeywords, ExtraMapsAndCubeMapsComeFromThePackages)
{
    Renderer::Test::ScriptFiles files;
    // "textures/e" has a normal, a gloss and a luma file beside it, "textures/plain" has none, and
    // the six "env/sky" files are the faces of one cube map.
    for (const char* name : { "textures/e.tga", "textures/e_norm.tga", "textures/e_gloss.tga", "textures/e_luma.tga",
             "textures/plain.tga", "env/sky_px.tga", "env/sky_nx.tga", "env/sky_py.tga", "env/sky_ny.tga",
             "env/sky_pz.tga", "env/sky_nz.tga" })
        files.emplace_back(name, SmallTga());
    // Has to live until the last Define below, as the searches for companion maps and cube faces
    // look into it.
    const Renderer::Test::ScriptPak pak(files);
    ASSERT_TRUE(pak.Made());
    // The normal map reads as one with alpha.
    AddFile("textures/e_norm");
    Renderer::Test::ServedFile().addedBits = IMAGE_HAS_ALPHA;
    // Both features must be on, since a map of a kind that is switched off is not loaded.
    // r_dpMaterial then enables the search itself.
    GLimp_Config2().normalMapping = true;
    GLimp_Config2().specularMapping = true;
    Cvar::SetValue("r_dpMaterial", "1");

    std::string log;
    const shader_t& extra = Define("x/extra", "{\n map textures/e.tga\n}", SHADER_3D_STATIC, &log);
    ASSERT_EQ(StageCount(extra), 1) << log;
    const shaderStage_t& stage = extra.stageList[0];
    // The script has only a "map" line. The gloss map found beside it raises the kind to 2, and so
    // the closing brace turns the colour stage into a collapsed one.
    EXPECT_EQ(stage.stageType, ST_COLLAPSE_COLORMAP);
    EXPECT_EQ(stage.collapseKind, 2);
    EXPECT_TRUE(stage.extraMapsFound);
    EXPECT_TRUE(stage.heightMapInNormalMap);
    EXPECT_TRUE(stage.useNormalMap);
    // The colour map keeps the name as the script wrote it, with its ending, while the found maps
    // are named without one.
    const std::pair<int, const char*> bundles[] = { { 0, "textures/e.tga" }, { 1, "textures/e_norm" },
        { 3, "textures/e_gloss" }, { 4, "textures/e_luma" } };
    for (const auto& [bundle, name] : bundles) {
        ASSERT_NE(stage.bundles[bundle].images[0], nullptr) << name;
        EXPECT_STREQ(stage.bundles[bundle].images[0]->name, name);
    }
    // Normal maps found beside a colour map keep their channels.
    EXPECT_EQ(stage.normalFormat[1], 1);
    const char* kInOrder[] = { "Debug: looking for DarkPlaces extra maps for color map: 'textures/e.tga'\n",
        "Debug: found extra DarkPlaces normal map 'textures/e_norm'\n",
        "Debug: Found heightmap embedded in normalmap 'textures/e_norm'\n",
        "Debug: found extra DarkPlaces specular map 'textures/e_gloss'\n",
        "Debug: found extra Tenebrae glow map 'textures/e_luma'\n" };
    // Each search begins at the line found before, so the test fails when the messages come in
    // another order and not only when one is missing.
    size_t at = 0;
    for (const char* line : kInOrder) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << log;
    }
    // Normal, specular and glow map make three. The height map line begins with a capital letter
    // and is not counted.
    EXPECT_EQ(Occurrences(log, "found extra"), 3) << log;

    // The search is on but finds no companions, so the stage must remain a plain colour stage.
    const shader_t& plain = Define("x/plain", "{\n map textures/plain\n}", SHADER_3D_STATIC, &log);
    EXPECT_EQ(plain.stageList[0].stageType, ST_COLORMAP);
    EXPECT_FALSE(plain.stageList[0].extraMapsFound);
    Cvar::SetValue("r_dpMaterial", "0");
    // The same texture has companions, but with r_dpMaterial off they are not looked for, and no
    // message may mention the search.
    EXPECT_EQ(Define("x/off", "{\n map textures/e\n}", SHADER_3D_STATIC, &log).stageList[0].stageType, ST_COLORMAP);
    EXPECT_EQ(log.find("DarkPlaces"), std::string::npos) << log;

    const shader_t& cube = Define("x/cube", "{\n cubeMap env/sky\n}", SHADER_2D, &log);
    ASSERT_EQ(StageCount(cube), 1) << log;
    const image_t* image = cube.stageList[0].bundles[0].images[0];
    ASSERT_NE(image, nullptr) << log;
    // The six face files become one image with six layers, clamped to the edge on both axes as
    // "cubeMap" asks.
    EXPECT_EQ(image->numLayers, 6);
    EXPECT_EQ(image->wrapType, (wrapType_t { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP }));
}

} // namespace
