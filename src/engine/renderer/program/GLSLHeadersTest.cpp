/*
 * Tests the generated shader headers by building them from made-up capability records and
 * comparing the text. Three record sets, each made from the one before, cover GLSL 1.20, 3.30
 * compatibility and 4.50 core, and Build turns a set into a private group of pieces. Some tests
 * compare whole pieces, others look for fragments that must or must not be there. The cvars are
 * shared state that the generators read, so the fixture resets them before each test and the
 * table-driven test sets them again for each row. The last test goes through the process-wide
 * records instead.
 */
#include "engine/renderer/program/GLSLHeaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/renderer/program/GLSLFeatures.h"
#include "engine/renderer/testing/GLSLSettings.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::Test::SetGLSLSettings;
using Renderer::Test::SettingValues;

// The expected texts are spelled out here instead of being taken from the generators, so a changed
// character in a header has to be changed here as well.
const char* const kSmoothstep = "float smoothstep(float edge0, float edge1, float x) { float t = clamp((x - edge0) / "
                                "(edge1 - edge0), 0.0, 1.0); return t * t * (3.0 - 2.0 * t); }\n";
const char* const kModernVertex = "#define IN in\n#define OUT(mode) mode out\n#define textureCube texture\n"
                                  "#define texture2D texture\n#define texture2DProj textureProj\n"
                                  "#define texture3D texture\n";
const char* const kModernFragment = "#define IN(mode) mode in\n#define DECLARE_OUTPUT(type) out type outputColor;\n"
                                    "#define textureCube texture\n#define texture2D texture\n"
                                    "#define texture2DProj textureProj\n#define texture3D texture\n";
// Each define is five tokens of guard and value on three lines, in the order in which
// ComputeHeader appends them; the comparison is exact, so a new limit there needs its lines here.
const char* const kComputeDefines
    = "#ifndef MAX_VIEWS\n#define MAX_VIEWS 10\n#endif\n"
      "#ifndef MAX_FRAMES\n#define MAX_FRAMES 2\n#endif\n"
      "#ifndef MAX_VIEWFRAMES\n#define MAX_VIEWFRAMES 20\n#endif\n"
      "#ifndef MAX_SURFACE_COMMAND_BATCHES\n#define MAX_SURFACE_COMMAND_BATCHES 4096\n#endif\n"
      "#ifndef MAX_COMMAND_COUNTERS\n#define MAX_COMMAND_COUNTERS 64\n#endif\n";

// The expected r_FBufSize values, 1280 and 1024, come from here. The OpenGL3 driver type matters
// only to the epsilon of shadow mode 5.
glconfig_t Window()
{
    glconfig_t config;
    config.vidWidth = 1280;
    config.vidHeight = 1024;
    config.driverType = GLDriverType::OpenGL3;
    return config;
}

// GLSL 1.20 in a 2.1 compatibility context, as Mesa gives under its version override.
glconfig2_t Glsl120()
{
    glconfig2_t config;
    config.glslVersion = 120;
    config.hasGpuShader4 = true;
    config.hasTextureInteger = true;
    config.hasTextureRG = true;
    config.hasUniformBufferObject = true;
    // Has no row in either extension table, so it adds nothing to the expected version text.
    config.hasTextureFloat = true;
    return config;
}

// Starts from the 1.20 set, so a flag added there shows up here and in the 4.50 set, and in the
// golden texts of all three.
glconfig2_t Glsl330Compatibility()
{
    glconfig2_t config = Glsl120();
    config.glslVersion = 330;
    config.hasTextureGather = true;
    return config;
}

// As on llvmpipe.
glconfig2_t Glsl450Core()
{
    glconfig2_t config = Glsl330Compatibility();
    config.glslVersion = 450;
    config.coreProfile = true;
    config.hasGpuShader5 = true;
    config.hasShaderStorageBuffer = true;
    config.hasComputeShader = true;
    config.hasShadingLanguage420Pack = true;
    config.hasExplicitUniformLocation = true;
    config.hasShaderImageLoadStore = true;
    config.hasShaderAtomicCounters = true;
    // These two fields add no extension line; they lead to r_vertexSkinning and MAX_GLSL_BONES =
    // 256 in the engine constants.
    config.hasVertexSkinning = true;
    config.maxVertexSkinningBones = 256;
    return config;
}

// Fills a local set of pieces and leaves the process-wide ones alone. The tile step is fixed for
// the 1280 by 1024 window, so a caller passing another size would still get 0.0125 and 0.015625.
GLSLHeaderPieces Build(const glconfig2_t& config2, const glconfig_t& config = Window())
{
    GLSLHeaderPieces pieces;
    GLSL_BuildHeaders(pieces, config, config2, {16.0f / 1280.0f, 16.0f / 1024.0f});
    return pieces;
}

class GLSLHeaders : public testing::Test {
protected:
    // The builder reads the settings from global state, so without this a value set by one test
    // could change the text seen by the next.
    void SetUp() override { SetGLSLSettings({}); }
};

// Whole strings are compared, so an extra, missing or reordered line fails. Each set takes a
// different path through the version test, the profile word and the stage macros.
TEST_F(GLSLHeaders, ThreeCapabilitySetsGiveTheirGoldenPieces)
{
    GLSLHeaderPieces old = Build(Glsl120());
    // The blank after 120 is what remains of the empty profile word. EXT_gpu_shader4 (130) and
    // uniform buffers (140) lie above 120 and need #extension lines; the two rows with version 0
    // get only their define.
    EXPECT_EQ(old.GLVersionDeclaration.text,
        "#version 120 \n"
        "#extension GL_EXT_gpu_shader4 : require\n#define HAVE_EXT_gpu_shader4 1\n"
        "#define HAVE_EXT_texture_integer 1\n#define HAVE_ARB_texture_rg 1\n"
        "#extension GL_ARB_uniform_buffer_object : require\n#define HAVE_ARB_uniform_buffer_object 1\n");
    // The compute table has no rows for integer and RG textures, so those two flags leave no line
    // here although they are set.
    EXPECT_EQ(old.GLComputeVersionDeclaration.text,
        "#version 120 \n"
        "#extension GL_EXT_gpu_shader4 : require\n#define HAVE_EXT_gpu_shader4 1\n"
        "#extension GL_ARB_uniform_buffer_object : require\n#define HAVE_ARB_uniform_buffer_object 1\n");
    EXPECT_EQ(old.GLCompatHeader.text, kSmoothstep);
    EXPECT_EQ(old.GLVertexHeader.text, "#define IN attribute\n#define OUT(mode) varying\n");
    EXPECT_EQ(old.GLFragmentHeader.text,
        "#define IN(mode) varying\n#define DECLARE_OUTPUT(type) varying out type outputColor;\n");
    // Dropping this one flag reaches the third output form, in which outputColor is a macro for
    // gl_FragColor and nothing is declared.
    glconfig2_t plain120 = Glsl120();
    plain120.hasGpuShader4 = false;
    EXPECT_EQ(Build(plain120).GLFragmentHeader.text,
        "#define IN(mode) varying\n#define outputColor gl_FragColor\n#define DECLARE_OUTPUT(type) /* empty*/\n");

    GLSLHeaderPieces middle = Build(Glsl330Compatibility());
    // Only ARB_texture_gather still needs its #extension line: it is core from 400, above 330,
    // while 130 and 140 lie below.
    EXPECT_EQ(middle.GLVersionDeclaration.text,
        "#version 330 compatibility\n"
        "#define HAVE_EXT_gpu_shader4 1\n"
        "#extension GL_ARB_texture_gather : require\n#define HAVE_ARB_texture_gather 1\n"
        "#define HAVE_EXT_texture_integer 1\n#define HAVE_ARB_texture_rg 1\n"
        "#define HAVE_ARB_uniform_buffer_object 1\n");
    EXPECT_EQ(middle.GLCompatHeader.text, "");
    EXPECT_EQ(middle.GLVertexHeader.text, kModernVertex);
    EXPECT_EQ(middle.GLFragmentHeader.text, kModernFragment);

    GLSLHeaderPieces core = Build(Glsl450Core());
    // The rows switched on in this set have core versions of at most 430, so version 450 needs no
    // #extension line and only the defines remain.
    EXPECT_EQ(core.GLVersionDeclaration.text,
        "#version 450 core\n"
        "#define HAVE_EXT_gpu_shader4 1\n#define HAVE_ARB_gpu_shader5 1\n#define HAVE_ARB_texture_gather 1\n"
        "#define HAVE_EXT_texture_integer 1\n#define HAVE_ARB_texture_rg 1\n"
        "#define HAVE_ARB_uniform_buffer_object 1\n#define HAVE_ARB_shader_storage_buffer_object 1\n");
    // Same records, other table: the compute-only rows appear, and the texture gather, integer and
    // RG defines are gone.
    EXPECT_EQ(core.GLComputeVersionDeclaration.text,
        "#version 450 core\n"
        "#define HAVE_ARB_compute_shader 1\n#define HAVE_EXT_gpu_shader4 1\n#define HAVE_ARB_gpu_shader5 1\n"
        "#define HAVE_ARB_uniform_buffer_object 1\n#define HAVE_ARB_shader_storage_buffer_object 1\n"
        "#define HAVE_ARB_shading_language_420pack 1\n#define HAVE_ARB_explicit_uniform_location 1\n"
        "#define HAVE_ARB_shader_image_load_store 1\n#define HAVE_ARB_shader_atomic_counters 1\n");
    EXPECT_EQ(core.GLCompatHeader.text, "");
    EXPECT_EQ(core.GLVertexHeader.text, kModernVertex);
    EXPECT_EQ(core.GLFragmentHeader.text, kModernFragment);
    EXPECT_EQ(core.GLComputeHeader.text, kComputeDefines);
    // The 0 is the material system's stage count, which is global. It holds only as long as
    // nothing earlier in the same process has raised that count.
    EXPECT_EQ(core.GLWorldHeader.text, "#ifndef MAX_SURFACE_COMMANDS\n#define MAX_SURFACE_COMMANDS 0\n#endif\n");

    // The defaults, with the feature flags as a capable driver leaves them.
    glconfig2_t config2 = Glsl450Core();
    // Set by hand because Build does not call GLSL_InitFeatureFlags. Shadow mapping stays off, so
    // no shadow line stands between r_tileStep and r_highPrecisionRendering.
    config2.realtimeLighting = true;
    config2.normalMapping = config2.specularMapping = config2.physicalMapping = true;
    // The digits show the stored float, not the decimal in the source: 16 / 1280 prints as
    // 1.25000002e-02, while 16 / 1024 is a power of two and prints exactly as 1.56250000e-02.
    EXPECT_EQ(Build(config2).GLEngineConstants.text,
        "#ifndef r_AmbientScale\n#define r_AmbientScale 1.00000000e+00\n#endif\n"
        "#ifndef r_SpecularScale\n#define r_SpecularScale 1.00000000e+00\n#endif\n"
        "#ifndef r_zNear\n#define r_zNear 3.00000000e+00\n#endif\n"
        "#ifndef M_PI\n#define M_PI 3.14159274e+00\n#endif\n"
        "#ifndef MAX_SHADOWMAPS\n#define MAX_SHADOWMAPS 5\n#endif\n"
        "#ifndef MAX_REF_LIGHTS\n#define MAX_REF_LIGHTS 1024\n#endif\n"
        "#ifndef TILE_SIZE\n#define TILE_SIZE 16\n#endif\n"
        "#ifndef r_FBufSize\n#define r_FBufSize vec2(1.28000000e+03, 1.02400000e+03)\n#endif\n"
        "#ifndef r_tileStep\n#define r_tileStep vec2(1.25000002e-02, 1.56250000e-02)\n#endif\n"
        "#ifndef r_highPrecisionRendering\n#define r_highPrecisionRendering 1\n#endif\n"
        "#ifndef r_realtimeLighting\n#define r_realtimeLighting 1\n#endif\n"
        "#ifndef r_realtimeLightingRenderer\n#define r_realtimeLightingRenderer 1\n#endif\n"
        "#ifndef r_precomputedLighting\n#define r_precomputedLighting 1\n#endif\n"
        "#ifndef r_vertexSkinning\n#define r_vertexSkinning 1\n#endif\n"
        "const int MAX_GLSL_BONES = 256;\n"
        "#ifndef r_halfLambertLighting\n#define r_halfLambertLighting 1\n#endif\n"
        "#ifndef r_normalMapping\n#define r_normalMapping 1\n#endif\n"
        "#ifndef r_specularMapping\n#define r_specularMapping 1\n#endif\n"
        "#ifndef r_physicalMapping\n#define r_physicalMapping 1\n#endif\n"
        "#ifndef r_glowMapping\n#define r_glowMapping 1\n#endif\n"
        "#ifndef r_colorGrading\n#define r_colorGrading 1\n#endif\n");
}

TEST_F(GLSLHeaders, DrawParametersAndBindlessAddTheirLines)
{
    glconfig2_t config2 = Glsl450Core();
    config2.hasBindlessTexture = true;
    config2.hasShaderDrawParameters = true;
    GLSLHeaderPieces pieces = Build(config2);
    // The draw-id block follows the ordinary macros and ends with an empty line. Here drawID
    // stands for the builtin, whereas the fragment text below maps it to the received input.
    EXPECT_EQ(pieces.GLVertexHeader.text,
        std::string(kModernVertex)
            + "OUT(flat) int in_drawID;\nOUT(flat) int in_baseInstance;\n#define drawID gl_DrawIDARB\n"
              "#define baseInstance gl_BaseInstanceARB\n\n");
    // The bindless line comes before the draw ids, in the order in which FragmentHeader tests the
    // two flags.
    EXPECT_EQ(pieces.GLFragmentHeader.text,
        std::string(kModernFragment)
            + "layout(bindless_sampler) uniform;\nIN(flat) int in_drawID;\nIN(flat) int in_baseInstance;\n"
              "#define drawID in_drawID\n#define baseInstance in_baseInstance\n\n");
    // The compute stage makes images bindless, not samplers, and gets no draw-id lines although
    // the flag is set.
    EXPECT_EQ(pieces.GLComputeHeader.text, std::string(kComputeDefines) + "layout(bindless_image) uniform;\n");
    // Core version -1: the extension line whatever the version.
    EXPECT_NE(pieces.GLVersionDeclaration.text.find(
                  "#extension GL_ARB_bindless_texture : require\n#define HAVE_ARB_bindless_texture 1\n"
                  "#extension GL_ARB_shader_draw_parameters : require\n#define HAVE_ARB_shader_draw_parameters 1\n"),
        std::string::npos);

    // GLSL 1.20 cannot pass flat integers between stages: drivers that offer draw
    // parameters there get no draw-id lines, which would break every program.
    glconfig2_t old = Glsl120();
    old.hasShaderDrawParameters = true;
    GLSLHeaderPieces oldPieces = Build(old);
    EXPECT_EQ(oldPieces.GLVertexHeader.text, "#define IN attribute\n#define OUT(mode) varying\n");
    EXPECT_EQ(oldPieces.GLFragmentHeader.text.find("in_drawID"), std::string::npos);
    // The define is still written, since the table looks at the capability flag alone; only the
    // draw-id lines also depend on the GLSL version.
    EXPECT_NE(
        oldPieces.GLVersionDeclaration.text.find("#define HAVE_ARB_shader_draw_parameters 1\n"), std::string::npos);
}

TEST_F(GLSLHeaders, PiecesKeepTheirNamesOrderAndLineCounts)
{
    // GLSL 1.20 is chosen because it is the set whose compatibility piece has text; with the newer
    // sets that piece is empty and the check for a count above zero would fail.
    glconfig2_t config2 = Glsl120();
    config2.hasShaderDrawParameters = true;
    GLSLHeaderPieces pieces = Build(config2);
    // Written out independently of the members, so a renamed piece or a changed order in InOrder
    // fails here.
    const char* const names[] = {"GLVersionDeclaration", "GLComputeVersionDeclaration", "GLCompatHeader",
        "GLVertexHeader", "GLFragmentHeader", "GLComputeHeader", "GLWorldHeader", "GLEngineConstants"};
    auto inOrder = pieces.InOrder();
    for (size_t i = 0; i < inOrder.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(inOrder[i]->name, names[i]);
        // Counts the newlines again from the stored text, which catches a piece whose text was
        // changed without GLHeader::Set.
        EXPECT_EQ(inOrder[i]->lineCount,
            static_cast<uint32_t>(std::count(inOrder[i]->text.begin(), inOrder[i]->text.end(), '\n')));
        EXPECT_GT(inOrder[i]->lineCount, 0u);
    }
    // A rebuild replaces the text whole.
    GLSL_BuildHeaders(pieces, Window(), Glsl450Core(), {0.0f, 0.0f});
    // The same object held the smoothstep text a moment ago. Version 4.50 needs none, so both the
    // text and the count must fall back to empty and 0.
    EXPECT_EQ(pieces.GLCompatHeader.text, "");
    EXPECT_EQ(pieces.GLCompatHeader.lineCount, 0u);
}

// One row of the table below. The entries are searched as substrings: an absent "VSM" also rules
// out EVSM and VSM_EPSILON, and a present entry that spans several lines also checks that those
// lines are adjacent.
struct ConstantsCase {
    const char* what;
    SettingValues settings;
    // Also decides whether shadow mapping is on at all; the loop derives that flag from the mode,
    // so the two cannot disagree in a row.
    int shadowingMode;
    GLHardwareType hardware;
    GLDriverType driver;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(GLSLHeaders, EngineConstantsFollowTheSettings)
{
    // The digit in these names is the power of ten, not the shadowing mode: 1e-4 is used by modes
    // 4 and 6 and by the mode 5 fallback, 1e-6 by mode 5 alone. Neither value is exact as a float,
    // hence the trailing digits.
    const std::string vsmEpsilon4 = "const float VSM_EPSILON = 9.99999975e-05;\n";
    const std::string vsmEpsilon6 = "const float VSM_EPSILON = 9.99999997e-07;\n";
    // Mode 6 forbids "#define VSM " with its blank, because a bare "VSM" would match inside EVSM
    // and VSM_EPSILON, which that mode does write. The three mode 5 rows change hardware and
    // driver in turn, as either can bring the larger epsilon.
    const ConstantsCase cases[] = {
        {"mode 0: no shadow line at all", {}, 0, GLHardwareType::Generic, GLDriverType::OpenGL3, {},
            {"ESM", "VSM", "EVSM", "r_overDarkeningFactor", "r_shadowMapDepthScale", "r_parallelShadowSplits"}},
        {"mode 1: no shadow line at all", {}, 1, GLHardwareType::Generic, GLDriverType::OpenGL3, {},
            {"ESM", "VSM", "r_overDarkeningFactor", "r_parallelShadowSplits"}},
        {"mode 2: ESM without an epsilon", {}, 2, GLHardwareType::Generic, GLDriverType::OpenGL3,
            {"#ifndef ESM\n#define ESM 1\n#endif\n", "const float r_overDarkeningFactor = 3.00000000e+01;\n",
                "const float r_shadowMapDepthScale = 1.40999997e+00;\n",
                "#ifndef r_parallelShadowSplits_2\n#define r_parallelShadowSplits_2\n#endif\n"},
            {"VSM", "PCSS", "r_PCFSamples", "r_lightBleedReduction", "r_debugShadowMaps"}},
        {"mode 3: ESM", {}, 3, GLHardwareType::Generic, GLDriverType::OpenGL3, {"#define ESM 1\n"}, {"VSM_EPSILON"}},
        {"mode 4: VSM", {}, 4, GLHardwareType::Generic, GLDriverType::OpenGL3,
            {"#ifndef VSM\n#define VSM 1\n#endif\n" + vsmEpsilon4}, {"VSM_CLAMP", "ESM"}},
        {"mode 4 on ATI R300 clamps", {}, 4, GLHardwareType::AtiR300, GLDriverType::OpenGL3,
            {"#define VSM 1\n#endif\n#ifndef VSM_CLAMP\n#define VSM_CLAMP 1\n#endif\n" + vsmEpsilon4}, {}},
        {"mode 5 on an OpenGL 3+ driver", {}, 5, GLHardwareType::Generic, GLDriverType::OpenGL3, {vsmEpsilon6}, {}},
        {"mode 5 on ATI R300", {}, 5, GLHardwareType::AtiR300, GLDriverType::OpenGL3, {vsmEpsilon4}, {}},
        {"mode 5 on another driver class", {}, 5, GLHardwareType::Generic, GLDriverType::Mesa, {vsmEpsilon4}, {}},
        {"mode 6: EVSM", {{"r_evsmPostProcess", "1"}}, 6, GLHardwareType::Generic, GLDriverType::OpenGL3,
            {"#ifndef EVSM\n#define EVSM 1\n#endif\nconst vec2 r_EVSMExponents = vec2(4.20000000e+01, "
             "4.20000000e+01);\n"
             "#ifndef r_EVSMPostProcess\n#define r_EVSMPostProcess 1\n#endif\n"
                + vsmEpsilon4},
            {"#define VSM "}},
        {"mode 6 without post-processing", {}, 6, GLHardwareType::Generic, GLDriverType::OpenGL3, {"EVSM 1"},
            {"r_EVSMPostProcess"}},
        {"PCF samples, with the define the sources test",
            {{"r_softShadows", "3"}, {"r_lightBleedReduction", "0.5"}, {"r_debugShadowMaps", "2"},
                {"r_parallelShadowSplits", "3"}, {"r_showParallelShadowSplits", "1"}},
            2, GLHardwareType::Generic, GLDriverType::OpenGL3,
            {"const float r_lightBleedReduction = 5.00000000e-01;\n#ifndef r_lightBleedReduction_defined\n"
             "#define r_lightBleedReduction_defined\n#endif\n",
                "#ifndef r_debugShadowMaps\n#define r_debugShadowMaps 2\n#endif\n",
                "const float r_PCFSamples = 4.00000000e+00;\n#ifndef r_PCFSamples_defined\n"
                "#define r_PCFSamples_defined\n#endif\n",
                "#define r_parallelShadowSplits_3\n", "#define r_showParallelShadowSplits 1\n"},
            {"PCSS"}},
        {"soft shadows 6 is PCSS", {{"r_softShadows", "6"}}, 2, GLHardwareType::Generic, GLDriverType::OpenGL3,
            {"#ifndef PCSS\n#define PCSS 1\n#endif\n"}, {"r_PCFSamples"}},
        {"one debug view: the first set", {{"r_showLightMaps", "1"}, {"r_showNormalMaps", "1"}}, 0,
            GLHardwareType::Generic, GLDriverType::OpenGL3, {"#define r_showNormalMaps 1\n"}, {"r_showLightMaps"}},
        {"global materials show their mode", {{"r_showGlobalMaterials", "3"}}, 0, GLHardwareType::Generic,
            GLDriverType::OpenGL3, {"#define r_showGlobalMaterials 3\n"}, {}},
        {"rim lighting brings its exponent", {{"r_rimLighting", "1"}, {"r_rimExponent", "4"}}, 0,
            GLHardwareType::Generic, GLDriverType::OpenGL3,
            {"#define r_rimLighting 1\n#endif\nconst float r_RimExponent = 4.00000000e+00;\n"}, {}},
    };
    for (const ConstantsCase& row : cases) {
        SCOPED_TRACE(row.what);
        // Must come before Build, which reads the cvars while it makes the text.
        SetGLSLSettings(row.settings);
        glconfig_t config = Window();
        config.hardwareType = row.hardware;
        config.driverType = row.driver;
        glconfig2_t config2 = Glsl450Core();
        config2.shadowingMode = row.shadowingMode;
        // Modes 0 and 1 leave shadow mapping off, so their rows expect none of the shadow
        // constants, not even those with non-zero defaults such as r_overDarkeningFactor.
        config2.shadowMapping = row.shadowingMode > 1;
        std::string text = Build(config2, config).GLEngineConstants.text;
        // A failure prints the fragment and the whole generated text, since the search alone would
        // not show what was written in its place.
        for (const std::string& part : row.present)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const std::string& part : row.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

TEST_F(GLSLHeaders, WithoutVertexSkinningFourBonesRemain)
{
    // The set still carries maxVertexSkinningBones = 256, so finding 4 shows that the record's
    // count is ignored once the flag is off.
    glconfig2_t config2 = Glsl450Core();
    config2.hasVertexSkinning = false;
    std::string text = Build(config2).GLEngineConstants.text;
    EXPECT_NE(text.find("const int MAX_GLSL_BONES = 4;\n"), std::string::npos);
    EXPECT_EQ(text.find("r_vertexSkinning"), std::string::npos);
}

TEST_F(GLSLHeaders, TheProcessWidePiecesComeFromTheCapabilityRecords)
{
    // Writes to the global records and leaves them changed, so a test that depends on capabilities
    // should pass its own set to Build, as the others do.
    GLimp_Config() = Window();
    GLimp_Config2() = Glsl330Compatibility();
    // The order matters: the feature flags are worked out first, and the build then reads them
    // from the same records.
    GLSL_InitFeatureFlags();
    GLSL_BuildHeaders();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test and the extension lines after it are not compared.
    EXPECT_EQ(GLSL_Headers().GLVersionDeclaration.text.rfind("#version 330 compatibility\n", 0), 0u);
    EXPECT_NE(GLSL_Headers().GLEngineConstants.text.find("r_FBufSize vec2(1.28000000e+03, 1.02400000e+03)"),
        std::string::npos);
}

} // namespace
