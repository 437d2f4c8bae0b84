/*
 * Checks the renderer's start-up tables, the choice of light mode, two console commands and the
 * exported function table. The tests call the real entry points, then read the global tr, the
 * settings, the shader stages or the captured log. That state is shared by the whole process, so
 * the light mode fixture resets its settings after the test, and the restart test puts back the
 * shader table and the start calls it replaced.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/program/GLSLDeformShaders.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/RendererLifecycle.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/detail/RendererInit.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"

namespace {

using Renderer::detail::InitTables;

// Expected values are hexadecimal floats and EXPECT_EQ compares floats exactly, so a change in
// rounding or in the order of operations fails here. The sign of the zero at 512 is not checked,
// since -0 equals 0.
TEST(RendererTables, WaveformsMatchTheirFormulasInSinglePrecision)
{
    struct Row {
        int j;
        float sine, triangle, sawTooth, inverseSawTooth;
    };
    // The sine's product is taken in single precision: at 1023 it is not quite 360 degrees.
    const Row rows[] = {
        { 0, 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x1p+0f },
        { 1, 0x1.9283bp-8f, 0x1p-8f, 0x1p-10f, 0x1.ff8p-1f },
        { 255, 0x1.fffe9cp-1f, 0x1.fep-1f, 0x1.fep-3f, 0x1.808p-1f },
        { 256, 0x1.ffffd8p-1f, 0x1p+0f, 0x1p-2f, 0x1.8p-1f },
        { 511, 0x1.928ce8p-9f, 0x1p-8f, 0x1.ffp-2f, 0x1.008p-1f },
        { 512, -0x1.9282c6p-9f, -0x0p+0f, 0x1p-1f, 0x1p-1f },
        { 767, -0x1.ffffd8p-1f, -0x1.fep-1f, 0x1.7f8p-1f, 0x1.01p-2f },
        { 1000, -0x1.205914p-3f, -0x1.8p-4f, 0x1.f4p-1f, 0x1.8p-6f },
        { 1023, 0x1.777a5cp-23f, -0x1p-8f, 0x1.ff8p-1f, 0x1p-10f },
    };
    InitTables();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.j);
        EXPECT_EQ(tr.sinTable[row.j], row.sine);
        EXPECT_EQ(tr.triangleTable[row.j], row.triangle);
        EXPECT_EQ(tr.sawToothTable[row.j], row.sawTooth);
        EXPECT_EQ(tr.inverseSawToothTable[row.j], row.inverseSawTooth);
        // The square wave flips exactly half way: entry 511 is still 1 and entry 512 is -1.
        EXPECT_EQ(tr.squareTable[row.j], row.j < 512 ? 1.0f : -1.0f);
    }

    // Entry k is the root of k / 255, not of k / 256, so the last entry is exactly 1 and entry 64
    // is about 0.50098 rather than 0.5.
    const std::pair<int, float> roots[] = { { 0, 0.0f }, { 1, 0x1.00806p-4f }, { 64, 0x1.00806p-1f },
        { 128, 0x1.6abf74p-1f }, { 255, 1.0f } };
    for (auto [k, root] : roots) {
        SCOPED_TRACE(k);
        EXPECT_EQ(tr.sqrtTable[k], root);
    }
}

TEST(RendererTables, NoiseComesFromTheGeneratorSeededWith1001OnEveryRun)
{
    // Another seed goes in first, so tables drawn from whatever state the generator was left in
    // would not match the sequence for 1001 below.
    std::srand(7);
    InitTables();
    // Copies are kept because the second InitTables call further down overwrites the tables in
    // place.
    auto noise = std::to_array(tr.noiseTable);
    auto perm = std::to_array(tr.noisePerm);

    std::srand(1001);
    // Each index takes two draws, the noise value first and the permutation second; swapping them
    // or filling one table before the other changes both tables.
    for (int i = 0; i < kNoiseSize; ++i) {
        SCOPED_TRACE(i);
        double value = std::rand();
        // A draw of 0 gives -1. The largest 31-bit draw, 2147483647, gives a value just under 1
        // that rounds to 1.0f, so both ends of the range can occur.
        EXPECT_EQ(noise[i], static_cast<float>(value / 2147483648.0 * 2.0 - 1.0));
        EXPECT_GE(noise[i], -1.0f);
        EXPECT_LE(noise[i], 1.0f);
        double index = std::rand();
        EXPECT_EQ(perm[i], static_cast<int>(index * 255.0 / 2147483648.0) & 0xff);
    }

    std::srand(99);
    InitTables();
    EXPECT_EQ(std::to_array(tr.noiseTable), noise);
    EXPECT_EQ(std::to_array(tr.noisePerm), perm);
}

class EffectiveLightMode : public testing::Test {
protected:
    void SetUp() override { R_RegisterSettings(); }
    void TearDown() override
    {
        // Some cases switch cheats off for the whole process, so they are allowed again before the
        // settings are reset.
        Cvar::SetCheatsAllowed(true);
        for (const char* name : { "r_lightMode", "r_showVertexColors", "r_showLightMaps", "r_showNormalMaps" })
            Cvar_Reset(name);
        R_RegisterSettings();
    }
};

// Two results are checked for each case: the mode in tr.lightMode and the value left in
// r_lightMode. Without cheats, modes 0 and 2 become 3 in both. A debug view changes only the
// first: with light maps shown over mode 1, tr.lightMode is 3 while the setting stays 1.
TEST_F(EffectiveLightMode, CheatModesNeedCheatsAndDebugViewsOverride)
{
    struct Case {
        const char* name;
        bool cheats;
        const char* lightMode;
        const char* showLightMaps;
        const char* showVertexColors;
        int effective;
        int settingAfter;
    };
    const Case cases[] = {
        { "fullbright without cheats", false, "0", "0", "off", 3, 3 },
        { "grid light without cheats", false, "2", "0", "off", 3, 3 },
        { "vertex light without cheats", false, "1", "0", "off", 1, 1 },
        { "fullbright with cheats", true, "0", "0", "off", 0, 0 },
        { "grid light with cheats", true, "2", "0", "off", 2, 2 },
        { "light maps shown over vertex light", true, "1", "1", "off", 3, 1 },
        { "vertex colours shown", true, "3", "0", "on", 1, 3 },
        { "light maps win over vertex colours", true, "0", "1", "on", 3, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left cheats off, and the values set next include modes that
        // need them.
        Cvar::SetCheatsAllowed(true);
        Cvar::SetValue("r_lightMode", c.lightMode);
        Cvar_Set("r_showLightMaps", c.showLightMaps);
        Cvar::SetValue("r_showVertexColors", c.showVertexColors);
        R_RegisterSettings();
        // Switching cheats off resets the cheat settings: only the light mode is asked for then.
        Cvar::SetCheatsAllowed(c.cheats);
        if (!c.cheats) {
            Cvar::SetValue("r_lightMode", c.lightMode);
            R_RegisterSettings();
        }
        Renderer::detail::SetEffectiveLightMode();
        EXPECT_EQ(tr.lightMode, c.effective);
        EXPECT_EQ(r_lightMode.Get(), c.settingAfter);
    }
}

TEST(RendererCommands, ListModesPrintsTheTwentyModesInOrder)
{
    CvarCapture capture;
    R_ListModesCmd();
    std::string text = capture.Text();
    // The count covers the whole list, while the lines below sample it at both ends and where the
    // number's width changes from one digit to two.
    EXPECT_EQ(CountOccurrences(text, "Mode "), 20u) << text;
    EXPECT_TRUE(LinesInOrder(text,
        { "Mode 0 :  320x240\n", "Mode 1 :  400x300\n", "Mode 9 : 1280x768  (16:10)\n", "Mode 10: 1280x800  (16:10)\n",
            "Mode 19: 2560x1600 (16:10)\n" }));
}

TEST(RendererCommands, GlslRestartRestartsTheProgramsAndRenewsTheDeformIndexes)
{
    // Static counters can be used by lambdas that capture nothing.
    static int stops = 0;
    static int starts = 0;
    auto& calls = Renderer::detail::StartCalls();
    calls.shutdownGPUShaders = [] { ++stops; };
    calls.initGPUShaders = [] {
        // At this point the stop must already be counted and the start not yet, so the two differ
        // by one.
        EXPECT_EQ(stops, starts + 1) << "stopped before started";
        ++starts;
    };
    // Three records of our own stand in the table: stages whose first has a deform program,
    // stages whose first has none, and no stages.
    shaderStage_t deformedStages[3];
    // The third stage keeps its default index, yet it must end up with the new one too: the
    // restart is expected to write every stage of a shader whose first stage has a deform program.
    deformedStages[0].deformProgramIndex = 7;
    deformedStages[1].deformProgramIndex = 7;
    shaderStage_t plainStages[2];
    // The first stage decides. Its index is 0, so the 5 on the second stage has to survive the
    // restart.
    plainStages[1].deformProgramIndex = 5;
    shader_t deformed;
    deformed.stageList = deformedStages;
    deformed.stageEnd = deformedStages + 3;
    deformed.deformCount = 2;
    deformed.deformSlots[1].deformType = DEFORM_WAVE;
    deformed.deformSlots[1].wave.frequency = 2.0f;
    shader_t plain;
    plain.stageList = plainStages;
    plain.stageEnd = plainStages + 2;
    plain.deformCount = 1;
    shader_t empty;
    empty.deformCount = 1;
    ShaderTable& table = R_ShaderTable();
    // The table is about to point at records on this function's stack, so the saved copy must go
    // back before they are destroyed.
    const ShaderTable saved = table;
    table.numShaders = 3;
    table.shaders[0] = &deformed;
    table.shaders[1] = &plain;
    table.shaders[2] = &empty;

    // As if the restarted programs had compiled that deform as their third deform shader:
    // the command asks the lookup again rather than keeping the old index.
    GLShaderManager& manager = GLSL_ShaderManager();
    // The key is the text built from the deforms, and the stored number is one more than the
    // index: 3 here has to appear as 2 in the stages.
    manager.deformShaderLookup[GLSL_DeformStepsText(deformed.deformSlots, deformed.deformCount)] = 3;
    GLSL_RestartCmd();
    manager.deformShaderLookup.clear();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(starts, 1);
    for (const shaderStage_t& stage : deformedStages)
        EXPECT_EQ(stage.deformProgramIndex, 2);
    EXPECT_EQ(plainStages[0].deformProgramIndex, 0);
    EXPECT_EQ(plainStages[1].deformProgramIndex, 5);
    EXPECT_EQ(empty.stageList, empty.stageEnd);
    table = saved;
    calls = {};
}

TEST(RendererEntry, AnotherApiVersionGetsNoTable)
{
    CvarCapture capture;
    refimport_t imports;
    EXPECT_EQ(GetRefAPI(9, &imports), nullptr);
    EXPECT_TRUE(LinesInOrder(
        capture.Text(), { "Mismatched REF_API_VERSION: expected 10, got 9", "Couldn't initialize refresh module" }));

    const refexport_t* exports = GetRefAPI(REF_API_VERSION, &imports);
    ASSERT_NE(exports, nullptr);
    // Reading the table as a plain array of function pointers lets the loop catch a null in any
    // slot, including one added later that nobody filled.
    auto slots = reinterpret_cast<void (*const*)()>(exports);
    for (int slot = 0; slot < kRefExportSlots; ++slot)
        EXPECT_NE(slots[slot], nullptr) << slot;
    EXPECT_EQ(exports->Shutdown, &RE_Shutdown);
    EXPECT_EQ(exports->BeginRegistration, &RE_BeginRegistration);
    EXPECT_EQ(exports->EndRegistration, &RE_EndRegistration);

    // A mismatch clears the table handed out before.
    EXPECT_EQ(GetRefAPI(11, &imports), nullptr);
    // The earlier pointer is still readable because the table is one shared object, cleared in
    // place.
    EXPECT_EQ(exports->Shutdown, nullptr);
}

} // namespace
