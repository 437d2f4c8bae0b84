/*
 * Checks the stage computations against answers worked out independently by a Python reference
 * script, and against a few values derived by hand. Cases are added one by one with the view's
 * time and the stage, then ExpectReference compares them within a tolerance. The colour, waveform,
 * matrix and normal-scale tests need only the tables; the game shader tests also load installed
 * game packs. The autosprite tests fill the global batch by hand, deform it in place and read it
 * back. Nearly all results pass through globals such as tess, backEnd and tr, so the fixtures
 * reset those around each test.
 */
#include "engine/renderer/backend/StageComputations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/string/CString.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/detail/RendererInit.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/StageCaseFixture.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/sys/GLimp.h"

namespace {

using namespace Renderer::Test;

// Installed game data. The shader tests load both packs and the chain test reads a map out of the
// first, so these tests depend on the files being present at these paths.
constexpr const char* kPak088 = "/usr/share/games/openarena/baseoa/pak6-patch088.pk3";
constexpr const char* kTextures = "/usr/share/games/openarena/baseoa/pak4-textures.pk3";

class StageComputations : public StageCaseFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the waveform and noise tables are filled: the
        // waveform and colour functions look their values up there and would otherwise read
        // whatever the tables held before.
        StageCaseFixture::SetUp();
        Renderer::detail::InitTables();
    }

    // Adds one colour case: the stage's inputs as words for the reference, and a callback that
    // computes the same colour here. The stage is held by reference, so it must live until the
    // callback has run; the tests keep their stages in local arrays that outlast ExpectReference.
    void AddColor(const Draw& draw, const shaderStage_t& stage)
    {
        // The order of the words is the protocol with the reference: generators, the four constant
        // bytes, the two waveforms, then the rgb, red, green, blue and alpha expressions. A field
        // added here has to be read at the same place there.
        Words words = Context("color", draw) << stage.rgbGen << stage.alphaGen;
        for (uint8_t byte : stage.constColor)
            words << byte;
        words << stage.rgbGenWave << stage.alphaGenWave << stage.rgbExpression << stage.redExpression
              << stage.greenExpression << stage.blueExpression << stage.alphaExpression;
        // The four floats are copied out at once, because the next call of Tess_ComputeColor
        // overwrites tess.svars.color.
        Add(draw, words, [&stage] {
            Tess_ComputeColor(stage);
            return std::vector<float>(tess.svars.color, tess.svars.color + 4);
        });
    }
};

TEST_F(StageComputations, TablesMatchTheirDescriptionAndTheCLibraryGenerator)
{
    // The script answers the word "tables" with seven lines: five waveform tables of 1024 values,
    // then the noise values and the noise permutation with 256 each.
    const std::vector<std::string> lines = Lines(RunPythonTool(kStageReference, {}, "tables\n", kSystemPython));
    ASSERT_EQ(lines.size(), 7u);
    // The order has to follow the script's lines, since a table is matched to its line by position
    // alone.
    const float* waves[] = {tr.sinTable, tr.squareTable, tr.triangleTable, tr.sawToothTable, tr.inverseSawToothTable};
    for (int table = 0; table < 5; ++table) {
        const std::vector<double> expected = Numbers(lines[table]);
        ASSERT_EQ(expected.size(), 1024u);
        for (int i = 0; i < 1024; ++i)
            EXPECT_NEAR(waves[table][i], expected[i], 1e-6) << "table " << table << " entry " << i;
    }
    // The same generator and the same double arithmetic: exactly equal.
    const std::vector<double> noise = Numbers(lines[5]);
    const std::vector<double> perm = Numbers(lines[6]);
    ASSERT_EQ(noise.size(), 256u);
    ASSERT_EQ(perm.size(), 256u);
    // The noise reference is narrowed from double to float before the comparison, so that exact
    // equality can be asked for. A tolerance would hide a generator that draws its numbers in
    // another order only where values happen to lie close.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(tr.noiseTable[i], static_cast<float>(noise[i])) << i;
        EXPECT_EQ(tr.noisePerm[i], perm[i]) << i;
    }
}

TEST_F(StageComputations, WaveformsAndNoiseMatchTheReference)
{
    const float huge = 1.0e30f;
    // The waveform's arguments are function, base, amplitude, phase and frequency. At 0.3 s the
    // table argument is 0.1 + 0.3 * 1.3 = 0.49 of a period, that is 501.76 entries into a table of
    // 1024.
    for (int shape = 0; shape <= 7; ++shape)
        AddWave({0.3f}, Wave(shape, 0.25f, 0.75f, 0.1f, 1.3f));
    // Negative arguments wrap into the table; huge and non-finite ones stay inside it.
    for (float time : {-0.7f, -2.5f, 3.0e5f, huge, 3.0e38f, kInfinity, -kInfinity, kNaN}) {
        // At -0.7 s this gives -0.3 - 0.7 * 0.7 = -0.79 of a period, a negative index that has to
        // wrap. For the huge times the product no longer fits an integer index, and for NaN there
        // is no index at all.
        AddWave({time}, Wave(1, 0.0f, 1.0f, -0.3f, 0.7f));
        AddWave({time}, Wave(4, 0.5f, 2.0f, 0.2f, 1.0f));
    }
    // Ten stages with the same noise waveform, each added with a time of its own. They go through
    // the colour generator, so noise is checked along the path a stage takes rather than by
    // evaluating the waveform alone.
    shaderStage_t noise[10];
    const float times[] = {0.37f, 1.0f, -0.37f, -3.7f, 255.9f, 511.2f, huge, kInfinity, kNaN, 0.0f};
    for (int i = 0; i < 10; ++i) {
        noise[i].rgbGen = CGEN_WAVEFORM;
        noise[i].rgbGenWave = Wave(6, 0.5f, 0.5f, 0.1f, 3.0f);
        AddColor({times[i]}, noise[i]);
    }
    ExpectReference(2e-6);

    // -0.25 of a period is index -256, which wraps to 768: three quarters up the sawtooth.
    Use({});
    // With base 0 and amplitude 1 the table's value comes through unchanged: entry 768 of 1024 in
    // a sawtooth rising from 0 to 1 is 0.75. Frequency 0 takes the time out of the sum.
    EXPECT_EQ(Tess_EvalWaveForm(Wave(4, 0.0f, 1.0f, -0.25f, 0.0f)), 0.75f);
}

TEST_F(StageComputations, EveryGeneratorWithoutAnEntityWithOneAndWithALight)
{
    // One stage for each rgbGen number from 0 to 11 and one for each alphaGen number from 0 to 9.
    // The index in the array is the generator's number, which the check at the end relies on.
    shaderStage_t colors[12];
    shaderStage_t alphas[10];
    // Gives a stage every input at once, whichever generator it will use. A generator that reads
    // the constant in place of the waveform, or the wrong expression, then yields a different
    // colour instead of a matching default.
    auto fill = [](shaderStage_t& stage) {
        const uint8_t constant[4] = {200, 100, 50, 25};
        std::copy(constant, constant + 4, stage.constColor);
        // Reaches 1.25 at its peak: clamped.
        stage.rgbGenWave = Wave(1, 0.5f, 0.75f, 0.0f, 0.83f);
        stage.alphaGenWave = Wave(3, 0.5f, 0.75f, 0.1f, 1.0f);
        // Expressions are in postfix order: parm 0, the number 2, multiply. For the test's entity,
        // whose parm 0 is 0.2, the result is 0.4. No green expression is set, so the generator's
        // handling of a missing one is covered too.
        stage.rgbExpression = Expression({{OP_PARM0, 0}, {OP_NUM, 2}, {OP_MUL, 0}});
        stage.redExpression = Expression({{OP_PARM0 + 1, 0}});
        // The time times -1, which is below 0 for any positive time and so tries the lower end of
        // the colour range as the sine waveform tries the upper one.
        stage.blueExpression = Expression({{OP_TIME, 0}, {OP_NUM, -1}, {OP_MUL, 0}});
        stage.alphaExpression = Expression({{OP_PARM0 + 3, 0}, {OP_NUM, 0.25f}, {OP_SUB, 0}});
    };
    for (int i = 0; i < 12; ++i) {
        fill(colors[i]);
        colors[i].rgbGen = i;
    }
    for (int i = 0; i < 10; ++i) {
        fill(alphas[i]);
        // The colour is held at identity, so that a difference in these cases can come from the
        // alpha generator alone.
        alphas[i].rgbGen = CGEN_IDENTITY;
        alphas[i].alphaGen = i;
    }
    // The contexts are the draws without an entity, with one and with a light. Each of them runs
    // all 22 stages, because the parms an expression reads depend on the context.
    for (const Draw& draw : kContexts) {
        for (const shaderStage_t& stage : colors)
            AddColor(draw, stage);
        for (const shaderStage_t& stage : alphas)
            AddColor(draw, stage);
    }
    ExpectReference(2e-6);

    // The constant's alpha byte counts only with alphaGen const.
    Use(kContexts[0]);
    // The constant's alpha byte is 25, which would give about 0.098. This stage selects the
    // constant for the colour but not for the alpha, so the alpha is expected to stay 1.
    Tess_ComputeColor(colors[CGEN_CONST]);
    EXPECT_FLOAT_EQ(tess.svars.color[0], 200.0f / 255.0f);
    EXPECT_EQ(tess.svars.color[3], 1.0f);
}

TEST_F(StageComputations, TextureModifiersMatchNumpyMatrices)
{
    // A modifier with all its inputs filled in, whatever its kind, so that a kind reading another
    // kind's field shows as a wrong matrix.
    auto mod = [](int kind) {
        texMod_t m;
        m.modType = kind;
        m.wave = Wave(1, 0.5f, 0.25f, 0.1f, 0.6f);
        // Written column by column: the translation (0.125, -0.3) stands in elements 12 and 13, as
        // in the matrices Tess_ComputeTexMatrix returns.
        const float matrix[16] = {0.5f, 0.25f, 0, 0, -0.75f, 2, 0, 0, 0, 0, 1, 0, 0.125f, -0.3f, 0, 1};
        std::copy(matrix, matrix + 16, m.matrix);
        m.scale[0] = 2.0f;
        m.scale[1] = -0.5f;
        m.scroll[0] = 0.3f;
        m.scroll[1] = -0.65f;
        m.rotateDegreesPerSecond = 40.0f;
        // At 1.25 s the s expression is 0.625 and the r expression 37.5. The t expression reads
        // parm 0, so it differs between the draw with an entity and the one without: with one it
        // is 0.2 * 3 = 0.6.
        m.sExpression = Expression({{OP_TIME, 0}, {OP_NUM, 0.5f}, {OP_MUL, 0}});
        m.tExpression = Expression({{OP_PARM0, 0}, {OP_NUM, 3}, {OP_MUL, 0}});
        m.rExpression = Expression({{OP_TIME, 0}, {OP_NUM, 30}, {OP_MUL, 0}});
        return m;
    };
    for (const Draw& draw : {Draw {1.25f}, Draw {1.25f, true}})
        for (int kind = TMOD_TRANSFORM; kind <= TMOD_ROTATE2; ++kind)
            AddTexMods(draw, {mod(kind)});
    // Kinds without expressions fall back to 0: no scale at all.
    texMod_t bare;
    bare.modType = TMOD_SCALE2;
    AddTexMods({1.25f}, {bare});
    // In list order, a kind 0 ending the list and kinds above 12 skipped.
    AddTexMods({1.25f}, {mod(TMOD_SCROLL), mod(TMOD_ROTATE), mod(TMOD_SHEAR), mod(TMOD_SCALE)});
    AddTexMods({1.25f}, {mod(TMOD_SCROLL), mod(TMOD_NONE), mod(TMOD_ROTATE)});
    AddTexMods({1.25f}, {mod(13), mod(-1), mod(TMOD_SCALE)});
    // Fractions of 2^23 or more are 0, also for infinite and undefined ones.
    texMod_t fast = mod(TMOD_SCROLL);
    fast.scroll[0] = 8388608.0f;
    // The largest float that still has a fraction: below 2^23 neighbouring floats are 0.5 apart,
    // from there on 1. At 1 s the s shift is therefore 0 while the t shift is 0.5, one on each
    // side of the limit.
    fast.scroll[1] = 8388607.5f;
    AddTexMods({1.0f}, {fast});
    AddTexMods({kInfinity}, {mod(TMOD_SCROLL)});
    AddTexMods({kNaN}, {mod(TMOD_SCROLL)});
    ExpectReference(1e-5);

    // On the texture's corners, the last modifier first: rotate then scroll.
    Use({1.25f});
    // The bundle points into this vector and copies nothing, so the vector has to stay alive and
    // unchanged in size while the bundle is used.
    std::vector<texMod_t> list = {mod(TMOD_SCROLL), mod(TMOD_ROTATE)};
    stageBundle_t bundle;
    bundle.texModCount = list.size();
    bundle.texModList = list.data();
    matrix_t m;
    Tess_ComputeTexMatrix(bundle, m);
    // 40 degrees per second for 1.25 s is 50 degrees, turned in the negative sense.
    const double angle = -50.0 * M_PI / 180.0;
    // The shifts are fractions of speed times time: 0.3 * 1.25 = 0.375, and -0.65 * 1.25 =
    // -0.8125, whose fraction counted up from the next lower integer is 0.1875.
    const double scroll[2] = {0.375, 1.0 - 0.8125};
    // Three corners are enough to pin down the map of the plane: (0, 0) gives the translation, the
    // other two add one column each.
    for (auto [u, v] : std::initializer_list<std::pair<double, double>> {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}) {
        // The rotation is about the texture's centre (0.5, 0.5), hence the subtraction before and
        // the addition after. The scroll is added to the rotated point; the opposite order would
        // rotate the shift as well.
        const double ru = std::cos(angle) * (u - 0.5) - std::sin(angle) * (v - 0.5) + 0.5;
        const double rv = std::sin(angle) * (u - 0.5) + std::cos(angle) * (v - 0.5) + 0.5;
        EXPECT_NEAR(m[0] * u + m[4] * v + m[12], ru + scroll[0], 1e-5) << u << " " << v;
        EXPECT_NEAR(m[1] * u + m[5] * v + m[13], rv + scroll[1], 1e-5) << u << " " << v;
    }

    // A stretch waveform of value 0 stretches without bound.
    texMod_t flat = mod(TMOD_STRETCH);
    // Base and amplitude are both 0, so the value is 0 whatever the function. The stretch divides
    // by it, and the test pins the outcome as positive infinity rather than some substitute scale.
    flat.wave = Wave(2, 0.0f, 0.0f, 0.0f, 0.0f);
    bundle.texModCount = 1;
    bundle.texModList = &flat;
    Tess_ComputeTexMatrix(bundle, m);
    EXPECT_EQ(m[0], kInfinity);
}

TEST_F(StageComputations, NormalScaleTakesTheIntensityAndTheSetting)
{
    // The setting is registered before it is changed, so the test does not depend on the renderer
    // having registered it earlier.
    Cvar_Get("r_normalScale", "1.0", 0);
    Cvar_Set("r_normalScale", "0.5");
    shaderStage_t stage;
    stage.normalScale[0] = 2.0f;
    stage.normalScale[1] = -1.0f;
    stage.normalScale[2] = 3.0f;
    for (const Draw& draw : {Draw {}, Draw {0.3f, true}}) {
        vec3_t out;
        Use(draw);
        Tess_ComputeNormalScale(stage, out);
        // The first draw has no entity and no intensity expression, so the intensity is 1. The
        // second has parm 0 at 0.2 and gives 0.2 * 3 = 0.6, hence x 1.2 and y -0.6. The z
        // component ignores the intensity and takes the setting: 3 * 0.5 = 1.5 both times.
        const float intensity = draw.entity ? 0.2f * 3.0f : 1.0f;
        EXPECT_FLOAT_EQ(out[0], 2.0f * intensity);
        EXPECT_FLOAT_EQ(out[1], -1.0f * intensity);
        EXPECT_FLOAT_EQ(out[2], 1.5f);
        // Set at the end of the first pass, so that the first draw runs without an expression and
        // the second with one.
        stage.normalIntensityExpression = Expression({{OP_PARM0, 0}, {OP_NUM, 3}, {OP_MUL, 0}});
    }
    // Settings are global and outlive the test, so the default is put back.
    Cvar_Set("r_normalScale", "1.0");
}

// Shaders of the game data as their scripts give them.
class GameShaders : public StageComputations {
protected:
    void SetUp() override
    {
        // Both packs are loaded before R_InitShaders, so that the scripts in them are there to be
        // found when the shader system starts.
        StageComputations::SetUp();
        for (const char* pak : {kPak088, kTextures})
            FS::PakPath::LoadPak(FS::Test::ZipPak(pak, "pak", ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        R_InitShaders();
    }
    void TearDown() override
    {
        FS::PakPath::ClearPaks();
        StageComputations::TearDown();
    }

    // The shader's first stage that has what is asked for.
    template <typename Has>
    static const shaderStage_t* Stage(const char* name, Has has)
    {
        // A name without a script comes back as a default shader rather than as null, which is why
        // isDefault is checked. That check does not stop the helper; callers assert on the null
        // returned when no stage fits.
        const shader_t* shader = R_FindShader(name, SHADER_3D_STATIC, 0);
        EXPECT_FALSE(shader->isDefault) << name;
        const shaderStage_t* stage = std::find_if(shader->stageList, shader->stageEnd, has);
        return stage == shader->stageEnd ? nullptr : stage;
    }
};

TEST_F(GameShaders, ListLightPulsesAndTheWallPulseScrolls)
{
    // "rgbGen wave sin 0.25 0.75 0 0.25": entry 256 of the table lies just past 90 degrees.
    const shaderStage_t* wave
        = Stage("textures/pulchr/listlight", [](const shaderStage_t& stage) { return stage.rgbGen == CGEN_WAVEFORM; });
    ASSERT_NE(wave, nullptr);
    const shaderStage_t& blend = *wave;
    // The value is 0.25 + 0.75 * sin(90 degrees * time). At 0 s that is 0.25, at 1 s just under 1
    // because of the table's entry, and at 3 s 0.25 - 0.75 = -0.5, which is clamped to 0.
    const std::pair<float, float> pulses[] = {{0.0f, 0.25f}, {1.0f, 0.9999991f}, {3.0f, 0.0f}};
    for (auto [time, value] : pulses) {
        Use({time});
        Tess_ComputeColor(blend);
        EXPECT_FLOAT_EQ(tess.svars.color[0], value) << time;
        EXPECT_EQ(tess.svars.color[1], tess.svars.color[0]);
        EXPECT_EQ(tess.svars.color[3], 1.0f);
    }

    // "tcMod scroll 0 -0.65".
    const shaderStage_t* scrolled = Stage(
        "textures/cosmo_wall/grgr_wall2", [](const shaderStage_t& stage) { return stage.bundles[0].texModCount > 0; });
    ASSERT_NE(scrolled, nullptr);
    const shaderStage_t& pulse = *scrolled;
    Use({1.0f});
    Tess_ComputeTexMatrices(pulse);
    matrix_t expected;
    MatrixIdentity(expected);
    // At 1 s the shift is -0.65, whose fraction is 0.35. Element 13 is the translation in t; s
    // does not move.
    expected[13] = 0.35f;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(tess.svars.texMatrices[0][i], expected[i], 1e-6) << i;
    // Bundles without modifiers must receive an identity matrix, or they would keep the matrix an
    // earlier stage left in tess.svars.
    for (int bundle = 1; bundle < kTessTextureMatrices; ++bundle) {
        MatrixIdentity(expected);
        EXPECT_TRUE(MatrixCompare(tess.svars.texMatrices[bundle], expected)) << bundle;
    }
}

int drawnBatches = 0;

// A stage iterator that makes no GL call, so that Tess_Begin can be given one in tests that run
// without a context.
void CountingIterator()
{
    ++drawnBatches;
}

// A vertex as the reference script sees it: 3 + 4 + 4 = 11 numbers. Members left out of an
// initialiser are zero, which the hand-made square below uses for its last three colours.
struct QuadVertex {
    float xyz[3];
    uint8_t color[4];
    float st[4];
};

// Batches on the CPU arrays with no GL context, deformed as autosprite shaders ask.
class Autosprite : public StageComputations {
protected:
    void SetUp() override
    {
        StageComputations::SetUp();
        // The tests write straight into these globals, so each one starts from cleared state
        // instead of what an earlier test left.
        glState = {};
        tess = {};
        // Without mapped buffer ranges the batch is built in the arrays Tess_AllocateArrays makes,
        // which is where Tess_AutospriteDeform expects it.
        GLimp_Config2().hasMapBufferRange = false;
        Tess_AllocateArrays();
        tess.vbo = &tessVBO;
        tess.ibo = &tessIBO;
        // The name holds a "%s" on purpose: the warnings must print it as it stands, and would not
        // if the name were taken as part of the format string.
        Zk_strncpyz(shader.name, "50%s/sprites", sizeof(shader.name));
        backEnd.viewParms = {};
        const float origin[3] = {10.0f, -20.0f, 30.0f};
        // An oblique view whose rows are unit length and perpendicular, for example 0.48^2 +
        // 0.64^2 + 0.6^2 = 1. Swapped rows or a wrong sign cannot cancel out as they might in a
        // view along the axes.
        const float axis[3][3] = {{0.48f, 0.64f, 0.6f}, {-0.8f, 0.6f, 0.0f}, {-0.36f, -0.48f, 0.8f}};
        std::copy(origin, origin + 3, backEnd.viewParms.orientation.origin);
        for (int i = 0; i < 3; ++i)
            std::copy(axis[i], axis[i] + 3, backEnd.viewParms.orientation.axis[i]);
        // A quarter turn about z with every axis 2 long. The flag set below goes with that length:
        // the deformation has to allow for the scale when it brings the view into the entity's
        // space.
        const float scaled[3][3] = {{0.0f, 2.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f}};
        for (int i = 0; i < 3; ++i)
            std::copy(scaled[i], scaled[i] + 3, entity.e.axis[i]);
        entity.e.axisNotNormalized = true;
    }
    void TearDown() override
    {
        // The arrays are freed before tess is cleared, since clearing it first would lose the
        // pointers to them.
        Tess_FreeArrays();
        tess = {};
        glState = {};
        backEnd.viewParms = {};
        // The entity is a member of the fixture, so the back end must not keep pointing to it once
        // the test is over.
        backEnd.currentEntity = nullptr;
        GLimp_Config2() = {};
        Cvar::SetValue("r_autosprite2Style", "1");
        StageComputations::TearDown();
    }

    // A batch of these vertexes and indexes, opened for the world entity or the test's.
    void Batch(int mode, bool skipTangents, bool world, const std::vector<QuadVertex>& verts,
        const std::vector<uint32_t>& indexes)
    {
        Tess_Reset();
        shader.autoSpriteMode = mode;
        backEnd.currentEntity = world ? &R_WorldEntity() : &entity;
        Tess_Begin(CountingIterator, &shader, nullptr, skipTangents, -1, 0, false);
        for (size_t v = 0; v < verts.size(); ++v) {
            // The vertexes are written directly into the batch instead of through a surface
            // function, so the counts below have to be set by hand as well.
            shaderVertex_t& vertex = tess.verts[v];
            std::copy(verts[v].xyz, verts[v].xyz + 3, vertex.xyz);
            std::copy(verts[v].color, verts[v].color + 4, vertex.color);
            std::copy(verts[v].st, verts[v].st + 4, vertex.texCoords);
            for (int k = 0; k < 4; ++k)
                vertex.qtangents[k] = static_cast<int16_t>(100 * v + k);
        }
        std::copy(indexes.begin(), indexes.end(), tess.indexes);
        tess.numVertexes = static_cast<int>(verts.size());
        tess.numIndexes = static_cast<int>(indexes.size());
    }

    // The batch deformed against the reference, given the same view and batch.
    void ExpectReference(int mode, int style, bool skipTangents, bool world, const std::vector<QuadVertex>& verts,
        const std::vector<uint32_t>& indexes)
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " style " << style << " skip " << skipTangents
                                        << " world " << world << " mirror " << backEnd.viewParms.mirrorCount);
        Cvar::SetValue("r_autosprite2Style", std::to_string(style));
        // The batch is deformed in place. The words for the reference are therefore written from
        // the caller's vertexes and indexes, which still hold the original quads.
        Batch(mode, skipTangents, world, verts, indexes);
        Tess_AutospriteDeform(mode);

        // The reference reads these by position: mode, style, skip flag, mirror count, view origin
        // and axes, world flag, entity axes and their flag, then the counted vertexes and the
        // counted indexes. The entity's axes are sent even for the world entity, so the layout
        // stays the same.
        Words words;
        words << "autosprite" << mode << style << (skipTangents ? 1 : 0) << backEnd.viewParms.mirrorCount;
        for (float value : backEnd.viewParms.orientation.origin)
            words << value;
        for (const auto& axis : backEnd.viewParms.orientation.axis)
            for (float value : axis)
                words << value;
        words << (world ? 1 : 0);
        for (const auto& axis : entity.e.axis)
            for (float value : axis)
                words << value;
        words << (entity.e.axisNotNormalized ? 1 : 0) << static_cast<double>(verts.size());
        for (const QuadVertex& vertex : verts) {
            for (float value : vertex.xyz)
                words << value;
            for (uint8_t byte : vertex.color)
                words << byte;
            for (float value : vertex.st)
                words << value;
        }
        words << static_cast<double>(indexes.size());
        for (uint32_t index : indexes)
            words << index;
        const std::vector<std::string> lines
            = Lines(RunPythonTool(kStageReference, {}, words.Text() + "\n", kSystemPython));
        ASSERT_GE(lines.size(), 2u);
        const std::vector<double> counts = Numbers(lines[0]);
        ASSERT_EQ(counts.size(), 2u);
        ASSERT_EQ(tess.numVertexes, counts[0]);
        ASSERT_EQ(tess.numIndexes, counts[1]);
        // One line of counts, one line for each vertex and one line of indexes. The asserts stop
        // here on a short answer, such as an error message, before lines are read that do not
        // exist.
        ASSERT_EQ(lines.size(), 2u + static_cast<size_t>(tess.numVertexes));
        for (int v = 0; v < tess.numVertexes; ++v) {
            SCOPED_TRACE(v);
            const std::vector<double> expected = Numbers(lines[1 + v]);
            // Three numbers of position, four of colour, four of texture coordinates and three of
            // the normal.
            ASSERT_EQ(expected.size(), 14u);
            const shaderVertex_t& vertex = tess.verts[v];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(vertex.xyz[k], expected[k], 1e-3) << k;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(vertex.color[k], expected[3 + k]) << k;
            // The first mode is compared on the first pair of coordinates, the second mode on both
            // pairs.
            for (int k = 0; k < (mode == 1 ? 2 : 4); ++k)
                EXPECT_FLOAT_EQ(vertex.texCoords[k], expected[7 + k]) << k;
            if (mode != 2)
                continue;
            // The pattern Batch wrote, different for each vertex and component. With tangents
            // skipped it must survive the deformation untouched, so it is the expected value until
            // a normal replaces it.
            int16_t qtangent[4];
            for (int k = 0; k < 4; ++k)
                qtangent[k] = static_cast<int16_t>(100 * v + k);
            if (!skipTangents) {
                const vec3_t zero = {0.0f, 0.0f, 0.0f};
                const vec3_t normal = {static_cast<float>(expected[11]), static_cast<float>(expected[12]),
                    static_cast<float>(expected[13])};
                R_TangentFrameToQtangent(zero, zero, normal, qtangent);
            }
            // Two steps of the 16-bit range are allowed, since the normal comes from the reference
            // in other arithmetic and is rounded when packed.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(vertex.qtangents[k], qtangent[k], 2) << k;
        }
        const std::vector<double> expectedIndexes = Numbers(lines.back());
        ASSERT_EQ(expectedIndexes.size(), static_cast<size_t>(tess.numIndexes));
        for (int i = 0; i < tess.numIndexes; ++i)
            EXPECT_EQ(tess.indexes[i], expectedIndexes[i]) << i;
    }

    VBO_t tessVBO {};
    IBO_t tessIBO {};
    shader_t shader;
};

// Two quads: a rectangle 8 wide and 40 tall, and a skewed one of other colours.
const std::vector<QuadVertex> kQuads = {
    {{100, 50, 0}, {10, 20, 30, 255}, {0, 0, 0.1f, 0.2f}},
    {{108, 50, 0}, {40, 50, 60, 200}, {1, 0, 0.3f, 0.2f}},
    {{108, 50, 40}, {70, 80, 90, 100}, {1, 1, 0.3f, 0.4f}},
    {{100, 50, 40}, {1, 2, 3, 4}, {0, 1, 0.1f, 0.4f}},
    {{-30, 70, 12}, {255, 128, 0, 255}, {0.5f, 0, 0, 0}},
    {{-30, 102, 20}, {0, 0, 0, 0}, {0.5f, 4, 0, 0}},
    {{-27, 102, 21}, {9, 9, 9, 9}, {0.75f, 4, 0, 0}},
    {{-27, 70, 13}, {7, 7, 7, 7}, {0.75f, 0, 0, 0}},
};
// Two triangles for each quad, sharing the diagonal from its first to its third vertex.
const std::vector<uint32_t> kQuadIndexes = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};

TEST_F(Autosprite, QuadsBecomeViewFacingSquaresAboutTheirCentres)
{
    for (int mirrorLevel : {0, 1}) {
        backEnd.viewParms.mirrorCount = mirrorLevel;
        ExpectReference(1, 1, true, true, kQuads, kQuadIndexes);
    }
    ExpectReference(1, 1, true, false, kQuads, kQuadIndexes);

    // By hand: a square of half-side 1 about the origin in a view along x, its first corner
    // at the left and top, and at the right in a mirror.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            backEnd.viewParms.orientation.axis[i][k] = i == k ? 1.0f : 0.0f;
    const std::vector<QuadVertex> square
        = {{{0, 1, 1}, {255, 255, 255, 255}}, {{0, -1, 1}}, {{0, -1, -1}}, {{0, 1, -1}}};
    // The levels 2 and 3 show that the parity counts, not whether there is a mirror at all: with
    // two mirrors the first corner is at +y, the viewer's left, and with three it changes to -y.
    for (auto [mirrorLevel, left] : std::initializer_list<std::pair<int, float>> {{2, 1.0f}, {3, -1.0f}}) {
        backEnd.viewParms.mirrorCount = mirrorLevel;
        Batch(1, true, true, square, {0, 1, 2, 0, 2, 3});
        Tess_AutospriteDeform(1);
        ASSERT_EQ(tess.numVertexes, 4);
        EXPECT_NEAR(tess.verts[0].xyz[0], 0.0f, 1e-6);
        EXPECT_NEAR(tess.verts[0].xyz[1], left, 1e-6) << mirrorLevel;
        EXPECT_NEAR(tess.verts[0].xyz[2], 1.0f, 1e-6);
        EXPECT_NEAR(tess.verts[2].xyz[1], -left, 1e-6) << mirrorLevel;
        EXPECT_EQ(tess.verts[0].color[0], 255);
    }
}

TEST_F(Autosprite, SecondModeKeepsTheLongEdgesAndTurnsToTheViewer)
{
    for (int style : {1, 0})
        for (bool skipTangents : {false, true})
            ExpectReference(2, style, skipTangents, true, kQuads, kQuadIndexes);
    ExpectReference(2, 1, false, false, kQuads, kQuadIndexes);

    // A quad whose triangle reaches past the batch stays as it came; the others still turn.
    std::vector<uint32_t> outside = kQuadIndexes;
    // The batch has 8 vertexes, so 99 points past them. It belongs to the first quad, which
    // therefore cannot be turned and must keep both its vertexes and its indexes.
    outside[1] = 99;
    Batch(2, true, true, kQuads, outside);
    Tess_AutospriteDeform(2);
    ASSERT_EQ(tess.numVertexes, 8);
    EXPECT_EQ(tess.indexes[1], 99u);
    bool turned = false;
    for (int v = 0; v < 8; ++v) {
        const bool same = std::equal(kQuads[v].xyz, kQuads[v].xyz + 3, tess.verts[v].xyz);
        if (v < 4) {
            EXPECT_TRUE(same) << v;
        }
        turned = turned || !same;
    }
    EXPECT_TRUE(turned);
}

TEST_F(Autosprite, SlimefacChainsTurnToTheViewer)
{
    const std::vector<std::string> lines = Lines(RunPythonTool(
        kStageReference, {"quads", kPak088, "maps/slimefac.bsp", "textures/cosmo_sfx/chains01"}, "", kSystemPython));
    std::vector<QuadVertex> verts;
    std::vector<uint32_t> indexes;
    // Each quad is a line with its counts, four vertex lines and one line of six indexes; the
    // position moves on as lines are taken.
    for (size_t at = 0; at < lines.size();) {
        const std::vector<double> counts = Numbers(lines[at++]);
        ASSERT_EQ(counts.size(), 2u);
        ASSERT_EQ(counts[0], 4);
        ASSERT_EQ(counts[1], 6);
        // The script numbers each quad's vertexes from 0. Adding the quad's first vertex makes
        // them indexes into the batch: index 2 of the second quad becomes 6.
        const uint32_t first = static_cast<uint32_t>(verts.size());
        for (int v = 0; v < 4; ++v) {
            const std::vector<double> n = Numbers(lines[at++]);
            ASSERT_EQ(n.size(), 11u);
            QuadVertex vertex {};
            for (int k = 0; k < 3; ++k)
                vertex.xyz[k] = static_cast<float>(n[k]);
            for (int k = 0; k < 4; ++k) {
                vertex.color[k] = static_cast<uint8_t>(n[3 + k]);
                vertex.st[k] = static_cast<float>(n[7 + k]);
            }
            verts.push_back(vertex);
        }
        for (double index : Numbers(lines[at++]))
            indexes.push_back(first + static_cast<uint32_t>(index));
    }
    ASSERT_EQ(verts.size(), 5u * 4u);
    const float origin[3] = {-200.0f, 300.0f, 500.0f};
    std::copy(origin, origin + 3, backEnd.viewParms.orientation.origin);
    for (int style : {1, 0})
        ExpectReference(2, style, false, true, verts, indexes);
}

TEST_F(Autosprite, OddBatchesWarnAndDrawNothing)
{
    struct Row {
        int vertexes;
        int indexes;
        const char* warning;
    };
    // A quad is 4 vertexes and 6 indexes. In the first row 6 vertexes do not divide by 4; in the
    // second 8 vertexes do, but two quads would need 12 indexes.
    const Row rows[] = {
        {6, 12, "Warn: Autosprite shader 50%s/sprites had odd vertex count\n"},
        {8, 6, "Warn: Autosprite shader 50%s/sprites had odd index count\n"},
    };
    for (const Row& row : rows) {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << row.warning << mode);
            Batch(mode, true, true, std::vector<QuadVertex>(static_cast<size_t>(row.vertexes)),
                std::vector<uint32_t>(static_cast<size_t>(row.indexes)));
            // The capture begins after the batch is opened, so it holds what the deformation
            // prints and nothing from the setup.
            CaptureTarget capture;
            Tess_AutospriteDeform(mode);
            EXPECT_EQ(Occurrences(capture.Text(), row.warning), 1) << capture.Text();
            EXPECT_EQ(tess.numVertexes, 0);
            EXPECT_EQ(tess.numIndexes, 0);
            Tess_Reset();
        }
    }
}

TEST_F(Autosprite, OutsideTheCpuArraysTheBatchStaysAsItIs)
{
    // These vectors take the place of mapped buffers: memory the batch writes to that is not the
    // CPU arrays.
    std::vector<shaderVertex_t> mapped(4);
    std::vector<uint32_t> mappedIndexes = {0, 1, 2, 0, 2, 3};
    for (int v = 0; v < 4; ++v)
        std::copy(kQuads[v].xyz, kQuads[v].xyz + 3, mapped[v].xyz);
    // An empty batch is opened first and its pointers are exchanged afterwards, since opening a
    // batch may set them itself.
    Batch(2, true, true, {}, {});
    tess.verts = mapped.data();
    tess.indexes = mappedIndexes.data();
    tess.numVertexes = 4;
    tess.numIndexes = 6;
    CaptureTarget capture;
    Tess_AutospriteDeform(2);
    EXPECT_EQ(Occurrences(capture.Text(), "Warn: Tess_AutospriteDeform: CPU vertex buffer not active\n"), 1)
        << capture.Text();
    EXPECT_EQ(tess.verts, mapped.data());
    EXPECT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(tess.numIndexes, 6);
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(mapped[v].xyz[k], kQuads[v].xyz[k]);
    // The vectors end with this test while tess lives on, so the pointers and counts are cleared
    // before TearDown frees the batch's arrays.
    tess.verts = nullptr;
    tess.indexes = nullptr;
    tess.numVertexes = tess.numIndexes = 0;
}

} // namespace
