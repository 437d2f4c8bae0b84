/*
 * Runs the feature decision once per table row and compares nine flags and the logged warnings
 * with what the row expects. A row starts from a driver config that passes every check, changes it
 * through its own function, and applies its settings over the defaults. The decision reads and
 * writes the global driver config, so the test stores the prepared copy there first and reads the
 * flags back from the same place.
 */
#include "engine/renderer/program/GLSLFeatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/testing/GLSLSettings.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::Test::SetGLSLSettings;
using Renderer::Test::SettingValues;

// A compatibility context with every capability and generous limits.
glconfig2_t CapableCompatibility()
{
    glconfig2_t config;
    config.coreProfile = false;
    // Both limits sit exactly on the minimums, 128 and 16, so lowering either by one fails its
    // check, and the first row proves that the minimum itself passes.
    config.maxAluInstructions = 128;
    config.maxTexIndirections = 16;
    config.hasUniformBufferObject = true;
    config.hasTextureInteger = true;
    config.hasTextureFloat = true;
    return config;
}

// Rows fill this by position, so the field order has to stay in step with the initializers in the
// table and in Read. All members are bool, so a swapped pair would still compile.
struct Features {
    bool realtimeLighting;
    bool shadowMapping;
    bool deluxeMapping;
    bool normalMapping;
    bool specularMapping;
    bool physicalMapping;
    bool reliefMapping;
    bool bloom;
    bool motionBlur;

    friend bool operator==(const Features&, const Features&) = default;
};

// GoogleTest uses this to print both sides by name when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Features& f)
{
    return out << "lighting " << f.realtimeLighting << " shadows " << f.shadowMapping << " deluxe " << f.deluxeMapping
               << " normal " << f.normalMapping << " specular " << f.specularMapping << " physical "
               << f.physicalMapping << " relief " << f.reliefMapping << " bloom " << f.bloom << " motion blur "
               << f.motionBlur;
}

Features Read(const glconfig2_t& config)
{
    return {config.realtimeLighting, config.shadowMapping, config.deluxeMapping, config.normalMapping,
        config.specularMapping, config.physicalMapping, config.reliefMapping, config.bloom, config.motionBlur};
}

// A plain function pointer is enough for capabilities because the lambdas in the table capture
// nothing; each gets the capable config and edits it in place.
struct Case {
    const char* what;
    SettingValues settings;
    void (*capabilities)(glconfig2_t&);
    Features expected;
    // The warnings, in order; no other warning may appear.
    std::vector<std::string> warnings;
};

constexpr Features kAllOn {true, true, true, true, true, true, true, true, true};
// These three features are off by default. Asking for them starts a row with all nine flags on, so
// a flag it expects to be false was cleared by a check.
const SettingValues kEverythingAsked {{"cg_shadows", "4"}, {"r_reliefMapping", "1"}, {"r_bloom", "1"}};

const char* const kAluTiled
    = "Tiled dynamic light rendered disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127";

// The ALU row shows how the two limits divide the features: 127 clears real-time lighting and the
// five material maps, while shadow mapping, bloom and motion blur stay on because they depend on
// the indirection limit. That gives six warnings, the tiled one first.
const Case kCases[] = {
    {"limits at the thresholds disable nothing", kEverythingAsked, [](glconfig2_t&) {}, kAllOn, {}},
    {"a core context ignores any limit", kEverythingAsked,
        [](glconfig2_t& c) {
            // Zero is below both minimums, yet no flag changes and nothing is logged, because a
            // core profile skips both comparisons.
            c.coreProfile = true;
            c.maxAluInstructions = 0;
            c.maxTexIndirections = 0;
        },
        kAllOn, {}},
    {"an ALU limit of 127", kEverythingAsked, [](glconfig2_t& c) { c.maxAluInstructions = 127; },
        {false, true, false, false, false, false, false, true, true},
        {kAluTiled, "Deluxe mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Normal mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Specular mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Physical mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Relief mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127"}},
    {"an indirection limit of 15", kEverythingAsked, [](glconfig2_t& c) { c.maxTexIndirections = 15; },
        {true, false, true, true, true, true, true, false, false},
        {"Shadow mapping disabled because GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB is too small: 15",
            "Bloom disabled because GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB is too small: 15",
            "Motion blur disabled because GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB is too small: 15"}},
    {"the tiled renderer without its three needs: every check runs", kEverythingAsked,
        [](glconfig2_t& c) {
            // Lighting is already off after the first missing need, but the other two still log,
            // so three tiled warnings come before the five for the material maps.
            c.hasUniformBufferObject = false;
            c.hasTextureInteger = false;
            c.maxAluInstructions = 127;
        },
        {false, true, false, false, false, false, false, true, true},
        {"Tiled dynamic light renderer disabled because GL_ARB_uniform_buffer_object is not available.",
            "Tiled dynamic light renderer disabled because GL_EXT_texture_integer is not available.", kAluTiled,
            "Deluxe mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Normal mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Specular mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Physical mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Relief mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127"}},
    {"the legacy light renderer is never turned off", {{"r_realtimeLightingRenderer", "0"}, {"cg_shadows", "4"}},
        [](glconfig2_t& c) {
            // Renderer 0 skips these three needs, so lighting stays on. The maps still fall to the
            // ALU limit, with four warnings and not five, because relief mapping is off by default
            // and so has nothing to lose.
            c.hasUniformBufferObject = false;
            c.hasTextureInteger = false;
            c.maxAluInstructions = 127;
        },
        {true, true, false, false, false, false, false, false, true},
        {"Deluxe mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Normal mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Specular mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127",
            "Physical mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 127"}},
    {"real-time lighting off asks nothing of the driver", {{"r_realtimeLighting", "0"}},
        [](glconfig2_t& c) { c.hasUniformBufferObject = false; },
        {false, false, true, true, true, true, false, false, true}, {}},
    {"shadowing mode 1 is no shadow mapping, float textures or not", {{"cg_shadows", "1"}},
        [](glconfig2_t& c) { c.hasTextureFloat = false; }, {true, false, true, true, true, true, false, false, true},
        {}},
    {"shadow maps need float textures", {{"cg_shadows", "6"}}, [](glconfig2_t& c) { c.hasTextureFloat = false; },
        {true, false, true, true, true, true, false, false, true},
        {"Shadow mapping disabled because ARB_texture_float is not available"}},
    {"without deluxe mapping the other maps go, relief stays",
        {{"r_deluxeMapping", "0"}, {"r_normalMapping", "1"}, {"r_reliefMapping", "1"}}, [](glconfig2_t&) {},
        {true, false, false, false, false, false, true, false, true}, {}},
};

// One process per row: the logger holds back repeats of a warning, and rows repeat them.
class GLSLFeatures : public testing::TestWithParam<Case> { };

TEST_P(GLSLFeatures, DecisionsFollowSettingsCapabilitiesAndLimits)
{
    const Case& row = GetParam();
    SCOPED_TRACE(row.what);
    SetGLSLSettings(row.settings);
    glconfig2_t config = CapableCompatibility();
    row.capabilities(config);
    // Replaces the whole config, so flags left by an earlier run cannot pass for a decision of
    // this one.
    GLimp_Config2() = config;
    std::string log = CapturedLog(GLSL_InitFeatureFlags);
    EXPECT_EQ(Read(GLimp_Config2()), row.expected);
    // Holds in every row, also in the one where mode 6 loses shadow mapping.
    EXPECT_EQ(GLimp_Config2().shadowingMode, std::stoi(Cvar::GetValue("cg_shadows")));
    EXPECT_TRUE(LinesInOrder(log, row.warnings));
    // Each expected warning contains this word once, so equal counts mean that no further line
    // with it was logged.
    EXPECT_EQ(CountOccurrences(log, "disabled"), row.warnings.size()) << log;
}

// Makes a separate test of each row, so that a row can be run by itself in a fresh process.
INSTANTIATE_TEST_SUITE_P(Rows, GLSLFeatures, testing::ValuesIn(kCases));

} // namespace
