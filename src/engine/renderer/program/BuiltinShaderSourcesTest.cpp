/*
 * Checks the GLSL texts built into the executable against a hand-kept list of their names and of
 * the symbols each may test. The list drives the first two tests: one compares it with the table,
 * the other reads each text line by line for its notice, title, #insert lines and conditionals.
 * The last test takes a shorter list of names and looks at the form of uniform declarations. Texts
 * are fetched through GLSL_FindBuiltinShader, which consults the overrides first, so an override
 * left behind in the same process would be checked in place of the built-in text.
 */
#include "engine/renderer/program/BuiltinShaderSources.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every source and the symbols of the program's compile macros (USE_, LIGHT_), the engine
// constants (r_) and the version declaration (HAVE_) that it may test.
struct SourceSymbols {
    // The exact key in the table, extension included.
    const char* name;
    // Separated by spaces; empty when the source may test none of these symbols.
    const char* symbols;
};

// A new source needs a row here, since the number of rows is also the expected size of the table.
// A source that starts to test another symbol needs it added to its row.
const SourceSymbols kSources[] = {
    {"blurX_fp.glsl", ""},
    {"blurX_vp.glsl", ""},
    {"blurY_fp.glsl", ""},
    {"blurY_vp.glsl", ""},
    {"cameraEffects_fp.glsl", "r_colorGrading"},
    {"cameraEffects_vp.glsl", ""},
    {"computeLight_fp.glsl",
        "USE_BSP_SURFACE USE_GRID_LIGHTING USE_REFLECTIVE_SPECULAR USE_GRID_DELUXE_MAPPING USE_DELUXE_MAPPING "
        "r_realtimeLighting USE_PHYSICAL_MAPPING r_specularMapping r_realtimeLightingRenderer r_halfLambertLighting "
        "r_showLightTiles"},
    {"contrast_fp.glsl", ""},
    {"contrast_vp.glsl", ""},
    {"common_cp.glsl", ""},
    {"clearSurfaces_cp.glsl", ""},
    {"cull_cp.glsl", "r_materialDebug"},
    {"depthReduction_cp.glsl", ""},
    {"debugShadowMap_fp.glsl", "HAVE_ARB_texture_rg r_EVSMPostProcess"},
    {"debugShadowMap_vp.glsl", ""},
    {"deformVertexes_vp.glsl", ""},
    {"depthtile1_fp.glsl", "HAVE_ARB_texture_gather"},
    {"depthtile1_vp.glsl", ""},
    {"depthtile2_fp.glsl", ""},
    {"depthtile2_vp.glsl", ""},
    {"dispersion_C_fp.glsl", ""},
    {"dispersion_C_vp.glsl", "r_vertexSkinning"},
    {"fogGlobal_fp.glsl", ""},
    {"fogGlobal_vp.glsl", ""},
    {"fogBrume3_fp.glsl", ""},
    {"fogBrume3_vp.glsl", ""},
    {"forwardLighting_fp.glsl",
        "HAVE_ARB_texture_rg LIGHT_DIRECTIONAL LIGHT_PROJ r_lightBleedReduction_defined r_EVSMPostProcess "
        "r_parallelShadowSplits_1 r_parallelShadowSplits_2 r_parallelShadowSplits_3 r_parallelShadowSplits_4 "
        "r_PCFSamples_defined r_debugShadowMaps HAVE_EXT_gpu_shader4 USE_SHADOWING r_showParallelShadowSplits "
        "USE_RELIEF_MAPPING USE_HEIGHTMAP_IN_NORMALMAP USE_PHYSICAL_MAPPING r_specularMapping USE_VERTEX_SKINNING "
        "USE_VERTEX_ANIMATION"},
    {"forwardLighting_vp.glsl", ""},
    {"fxaa3_11_fp.glsl", "HAVE_ARB_gpu_shader5 HAVE_NV_gpu_shader5"},
    {"fxaa_fp.glsl", ""},
    {"fxaa_vp.glsl", ""},
    {"generic_fp.glsl", "USE_MATERIAL_SYSTEM USE_DEPTH_FADE r_showVertexColors r_showGlobalMaterials"},
    {"generic_vp.glsl", "USE_TCGEN_ENVIRONMENT USE_DEPTH_FADE USE_TCGEN_LIGHTMAP"},
    {"heatHaze_fp.glsl", "r_normalMapping"},
    {"heatHaze_vp.glsl", ""},
    {"lightMapping_fp.glsl",
        "USE_LIGHT_MAPPING USE_DELUXE_MAPPING USE_GRID_LIGHTING USE_GRID_DELUXE_MAPPING USE_MATERIAL_SYSTEM "
        "USE_RELIEF_MAPPING USE_HEIGHTMAP_IN_NORMALMAP r_normalMapping r_specularMapping r_physicalMapping "
        "r_realtimeLighting r_realtimeLightingRenderer USE_REFLECTIVE_SPECULAR r_rimLighting USE_MODEL_SURFACE "
        "r_glowMapping r_showNormalMaps r_showMaterialMaps r_showLightMaps r_showDeluxeMaps r_showReflectionMaps "
        "r_showVertexColors USE_BSP_SURFACE r_showGlobalMaterials"},
    {"lightMapping_vp.glsl",
        "USE_BSP_SURFACE USE_GRID_LIGHTING USE_MODEL_SURFACE USE_LIGHT_MAPPING USE_DELUXE_MAPPING"},
    {"lighttile_fp.glsl", ""},
    {"lighttile_vp.glsl", ""},
    {"liquid_fp.glsl", "USE_RELIEF_MAPPING r_normalMapping r_liquidMapping USE_REFLECTIVE_SPECULAR r_showNormalMaps"},
    {"liquid_vp.glsl", ""},
    {"material_vp.glsl", "USE_MATERIAL_SYSTEM HAVE_ARB_shader_draw_parameters"},
    {"material_fp.glsl",
        "USE_MATERIAL_SYSTEM HAVE_ARB_bindless_texture USE_REFLECTIVE_SPECULAR USE_DEPTH_FADE r_normalMapping "
        "USE_HEIGHTMAP_IN_NORMALMAP USE_RELIEF_MAPPING USE_GRID_LIGHTING USE_GRID_DELUXE_MAPPING"},
    {"motionblur_fp.glsl", ""},
    {"motionblur_vp.glsl", ""},
    {"portal_fp.glsl", ""},
    {"portal_vp.glsl", ""},
    {"processSurfaces_cp.glsl",
        "HAVE_KHR_shader_subgroup_basic HAVE_KHR_shader_subgroup_arithmetic HAVE_processSurfaces_subgroup"},
    {"reflection_CB_fp.glsl", "USE_RELIEF_MAPPING r_normalMapping r_showCubeProbes"},
    {"reflection_CB_vp.glsl", "r_showCubeProbes"},
    {"refraction_C_fp.glsl", ""},
    {"refraction_C_vp.glsl", "r_vertexSkinning"},
    {"reliefMapping_fp.glsl", "r_normalMapping USE_HEIGHTMAP_IN_NORMALMAP USE_RELIEF_MAPPING"},
    {"screen_fp.glsl", ""},
    {"screen_vp.glsl", ""},
    {"shadowFill_fp.glsl", "HAVE_ARB_texture_rg LIGHT_DIRECTIONAL r_EVSMPostProcess"},
    {"shadowFill_vp.glsl", "LIGHT_DIRECTIONAL"},
    {"skybox_fp.glsl", ""},
    {"skybox_vp.glsl", ""},
    {"ssao_fp.glsl", ""},
    {"ssao_vp.glsl", ""},
    {"vertexAnimation_vp.glsl", "USE_VERTEX_ANIMATION"},
    {"vertexSimple_vp.glsl", "USE_VERTEX_ANIMATION USE_VERTEX_SKINNING"},
    {"vertexSkinning_vp.glsl", "USE_VERTEX_SKINNING"},
};

// The sources that programs serving the material system are built from, with their pieces.
const char* const kMaterialSystemSources[] = {"generic_vp.glsl", "generic_fp.glsl", "lightMapping_vp.glsl",
    "lightMapping_fp.glsl", "reflection_CB_vp.glsl", "reflection_CB_fp.glsl", "skybox_vp.glsl", "skybox_fp.glsl",
    "fogBrume3_vp.glsl", "fogBrume3_fp.glsl", "heatHaze_vp.glsl", "heatHaze_fp.glsl", "screen_vp.glsl",
    "screen_fp.glsl", "liquid_vp.glsl", "liquid_fp.glsl", "vertexSimple_vp.glsl", "vertexSkinning_vp.glsl",
    "vertexAnimation_vp.glsl", "material_vp.glsl", "material_fp.glsl", "computeLight_fp.glsl", "reliefMapping_fp.glsl"};

// Splits at newlines and drops them, so "a\nb\n" gives two lines and the final newline adds no
// empty third one.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The USE_, LIGHT_, r_ and HAVE_ names that the conditional lines of the text test.
std::set<std::string> TestedSymbols(const std::string& text)
{
    // The word boundary makes the match fall through from "if" to "ifdef" or "ifndef" where those
    // are written. Group 2 is the rest of the line, the condition itself.
    static const std::regex conditional(R"(^\s*#\s*(if|ifdef|ifndef|elif)\b(.*)$)");
    // The leading boundary keeps a prefix from matching inside a longer name: "r_" is not found in
    // "attr_Normal".
    static const std::regex symbol(R"(\b(USE_|LIGHT_|r_|HAVE_)\w*)");
    std::set<std::string> found;
    for (const std::string& line : Lines(text)) {
        std::smatch match;
        if (!std::regex_match(line, match, conditional))
            continue;
        // The iterator below keeps pointing into the string it searches, so the condition needs a
        // named copy that outlives the loop.
        std::string condition = match[2];
        // "#if defined(USE_DEPTH_FADE) && !defined(r_normalMapping)" adds both names; str() is the
        // whole name, not just the prefix group.
        for (std::sregex_iterator it(condition.begin(), condition.end(), symbol), end; it != end; ++it)
            found.insert(it->str());
    }
    return found;
}

TEST(BuiltinShaderSources, TheTableHoldsExactlyTheSixtyFourFiles)
{
    const auto& table = BuiltinShaderSources();
    // Equal sizes, together with every listed name being found, leave no room for an unlisted file
    // as long as no row is repeated.
    EXPECT_EQ(table.size(), std::size(kSources));
    for (const SourceSymbols& source : kSources)
        EXPECT_NE(GLSL_FindBuiltinShader(source.name), nullptr) << source.name;
    // Lookup is by the exact key: a missing extension, another case, a trailing space or a
    // directory in front must each fail.
    for (const char* absent : {"generic_vp", "Generic_vp.glsl", "generic_vp.glsl ", "glsl/generic_vp.glsl", ""})
        EXPECT_EQ(GLSL_FindBuiltinShader(absent), nullptr) << absent;
    // The unused sources are there like any other.
    for (const char* unused : {"dispersion_C_vp.glsl", "refraction_C_vp.glsl"})
        EXPECT_NE(GLSL_FindBuiltinShader(unused)->find("IN vec3 attr_Normal;"), std::string::npos) << unused;
}

TEST(BuiltinShaderSources, EveryTextFollowsTheHouseRules)
{
    for (const SourceSymbols& source : kSources) {
        SCOPED_TRACE(source.name);
        const std::string& text = *GLSL_FindBuiltinShader(source.name);
        // back() needs a character to read, so an empty text ends the test here. An ASSERT leaves
        // the whole test, so the sources after a failing one are not checked in that run.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        std::vector<std::string> lines = Lines(text);
        ASSERT_GT(lines.size(), 2u);
        EXPECT_EQ(lines[0], "/*");
        size_t close = 0;
        while (close < lines.size() && lines[close] != "*/")
            ++close;
        ASSERT_LT(close, lines.size());
        std::string notice;
        for (size_t i = 0; i < close; ++i)
            notice += lines[i] + "\n";
        EXPECT_NE(notice.find("Vexmor"), std::string::npos);
        EXPECT_NE(notice.find("licence"), std::string::npos);
        // The title naming the file stands two lines below the end of the notice. One source is
        // exempt from the title only; the other rules still apply to it.
        if (std::string(source.name) != "fxaa3_11_fp.glsl") {
            EXPECT_EQ(lines[close + 2], std::string("/* ") + source.name + " */");
        }

        for (const std::string& line : lines) {
            // Finds the word anywhere in a line, so a mention within a comment has to satisfy the
            // rules for a real directive too.
            size_t at = line.find("#insert");
            if (at == std::string::npos)
                continue;
            EXPECT_EQ(line.find_first_not_of(" \t"), at) << line;
            // "#insert reliefMapping_fp" has its name at offset 8, after seven characters and one
            // space. The name is written without an extension, and adding ".glsl" must give a key
            // of the table.
            std::string name = line.substr(at + 8);
            EXPECT_EQ(line[at + 7], ' ') << line;
            EXPECT_EQ(name.find_first_of(" \t"), std::string::npos) << line;
            EXPECT_NE(GLSL_FindBuiltinShader(name + ".glsl"), nullptr) << line;
        }

        std::set<std::string> allowed;
        std::istringstream names(source.symbols);
        for (std::string name; names >> name;)
            allowed.insert(name);
        // Only this direction is checked: a tested symbol must be listed, while a listed symbol
        // that the text no longer tests passes.
        for (const std::string& tested : TestedSymbols(text))
            EXPECT_TRUE(allowed.count(tested)) << "tests " << tested;
    }
}

// The material system's rewrite drops every line that holds both "uniform" and ";" unless it
// declares a uniform, so nothing else may look like one.
TEST(BuiltinShaderSources, MaterialSystemSourcesHoldUniformOnlyInDeclarations)
{
    // One type, one name and an optional array size directly after the name, with nothing behind
    // the semicolon. "uniform mat4 u_M[4];" matches; "uniform vec3 a, b;" and a declaration
    // followed by a comment do not.
    static const std::regex declaration(R"(^\s*uniform\s+\w+\s+\w+(\[[^\]]*\])?\s*;\s*$)");
    for (const char* name : kMaterialSystemSources) {
        SCOPED_TRACE(name);
        for (const std::string& line : Lines(*GLSL_FindBuiltinShader(name))) {
            // A line with only one of the two, such as a comment that mentions a uniform without a
            // semicolon, is left alone.
            if (line.find("uniform") != std::string::npos && line.find(';') != std::string::npos) {
                EXPECT_TRUE(std::regex_match(line, declaration)) << line;
            }
        }
    }
}

} // namespace
