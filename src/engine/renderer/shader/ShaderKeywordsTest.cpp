/*
 * Feeds small keyword texts to the general keyword parser and checks the work record, the sun and
 * world state, and the exact set of warnings. Most tests are tables of cases: RunCases resets the
 * shared records, parses the text under log capture, counts the warnings and then runs the check
 * of that case. The records outlive a case, so the reset must come before each parse. Settings and
 * tokens changed by a test are put back at its end. The last test goes through the whole shader
 * lookup instead, to see a broken definition become a default shader.
 */
#include "engine/renderer/shader/ShaderKeywords.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/shader/AltShaderTokens.h"
#include "engine/renderer/shader/ShaderScripts.h"
#include "engine/renderer/shader/SunAndSky.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/shader/detail/WorkShader.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/LogLines.h"

namespace {

using Renderer::Test::ImageTableFixture;
using Renderer::Test::Occurrences;
using testing::HasSubstr;

using ShaderKeywordsTest = ImageTableFixture;

// Gives each case the same starting point, because the work record is shared and keeps what the
// previous case left. The name matters too, as the expected warnings quote test/kw.
void ResetWork()
{
    WorkShader& work = R_WorkShader();
    work.shader = shader_t {};
    // The case with a dash and no scale expects 1 to survive, so that value has to be in place
    // before parsing.
    work.shader.dpDepthScale = 1.0f;
    Zk_strncpyz(work.shader.name, "test/kw", sizeof(work.shader.name));
    // The implicit fields lie outside shader, so clearing the shader does not reach them.
    work.implicitMap[0] = '\0';
    work.implicitStateBits = GLS_DEPTHMASK_TRUE;
    work.implicitCullTwoSided = false;
}

// Feeds every keyword of the text to the general keyword parser; false when one made the
// shader unusable.
bool ParseKeywords(const std::string& text)
{
    const char* cursor = text.c_str();
    while (true) {
        // Passing true lets the search for a keyword cross line ends, while arguments stop at
        // them; that is how one text can hold several lines of keywords.
        const char* token = COM_ParseExt(&cursor, true);
        if (!token[0])
            return true;
        // The token is handed over straight from the tokenizer's buffer, so keywords with
        // arguments also depend on the parser keeping its own copy.
        if (ParseShaderKeyword(token, &cursor) == KeywordResult::MakeDefault)
            return false;
    }
}

// One row of a test table: the script text, a check of the resulting state, and the warnings that
// must appear, without their "Warn:" prefix.
struct KeywordCase {
    std::string text;
    std::function<void(const WorkShader&)> check;
    // Each expected warning text; no others may come.
    std::vector<std::string> warnings;
};

// Runs each row from a fresh state. A row must leave the shader usable, so texts that end in
// MakeDefault do not belong in these tables.
void RunCases(const std::vector<KeywordCase>& cases)
{
    for (const KeywordCase& c : cases) {
        // Names the script text in failure messages, since all rows fail at the same lines.
        SCOPED_TRACE(c.text);
        ResetWork();
        // The sun and the sky mark are kept outside the work record and need a reset of their own.
        R_SunAndSky() = {};
        R_WorldState().skyShaderSeen = false;
        bool usable = true;
        // usable is written from inside the capture, because CapturedLog hands back the log and
        // not the result of the parse.
        const std::string log = CapturedLog([&] { usable = ParseKeywords(c.text); });
        EXPECT_TRUE(usable);
        for (const std::string& warning : c.warnings)
            EXPECT_THAT(log, HasSubstr("Warn: " + warning + "\n"));
        // The search above accepts one line for two equal expected warnings, so the count is what
        // proves that a repeated warning came twice and that no other came.
        EXPECT_EQ(Occurrences(log, "Warn:"), static_cast<int>(c.warnings.size())) << log;
        c.check(R_WorkShader());
    }
}

// Many rows end in nodraw as a probe: it is a surface parameter on its own, so if the keyword did
// not skip the rest of its line, nodraw would set bit 0x80 and the check would fail.
TEST_F(ShaderKeywordsTest, SkippedAndFlagKeywords)
{
    // Shared check for rows whose whole line must be ignored or refused.
    const auto untouched = [](const WorkShader& work) {
        EXPECT_EQ(work.shader.surfaceBits, 0);
        EXPECT_FALSE(work.shader.noShadows);
    };
    RunCases({
        { "qer_editorimage x y nodraw\nqerTrans 0.5 nodraw\nnoShadows", [](const WorkShader& work) {
             // The two qer lines are skipped, and noShadows on the third is still read, so
             // skipping ends with the line.
             EXPECT_EQ(work.shader.surfaceBits, 0);
             EXPECT_TRUE(work.shader.noShadows);
         }, {} },
        { "description a nodraw", untouched, {} },
        { "renderbump -size 1 nodraw", untouched, {} },
        { "guiSurf nodraw", untouched, {} },
        { "tesssize 64 nodraw", untouched, {} },
        { "zolvi_lightmap 1 nodraw", untouched, {} },
        { "translucent forceOpaque forceSolid solid noFragment allowcompress nocompress entityMergable noFog",
            [](const WorkShader& work) {
                // The other words on this line change nothing that is checked; they are there to
                // prove that they raise no warning and take no argument.
                EXPECT_TRUE(work.shader.translucent);
                EXPECT_TRUE(work.shader.forceOpaque);
                EXPECT_TRUE(work.shader.entityMergable);
                EXPECT_TRUE(work.shader.noFog);
            }, {} },
        { "surfaceParm nodraw\nsurfaceparm GLASS\nsurfaceParm water\nsurfaceParm nosuch", [](const WorkShader& work) {
             // The unknown name nosuch adds no bits and, as the empty warning list shows, is
             // passed over silently.
             EXPECT_EQ(work.shader.surfaceBits, 0x80 | 0x200000);
             EXPECT_EQ(work.shader.contentBits, 0x20);
         }, {} },
        { "nodraw\nnodrop", [](const WorkShader& work) {
             // Surface parameters also work as keywords without surfaceParm in front.
             EXPECT_EQ(work.shader.surfaceBits, 0x80);
             // The cast is needed because 0x80000000 is the sign bit of the int field and does not
             // fit as a positive value.
             EXPECT_EQ(work.shader.contentBits, static_cast<int>(0x80000000u));
         }, {} },
        { "nomipmaps", [](const WorkShader& work) {
             // Filter 1 is what tells this keyword from nopicmip, which leaves the filter at 0 in
             // the next row.
             EXPECT_EQ(work.shader.imageFilter, 1);
             EXPECT_TRUE(work.shader.noPicMip);
         }, {} },
        { "nopicmip\nfitScreen\nimageMinDimension 16\nimageMaxDimension 256", [](const WorkShader& work) {
             EXPECT_TRUE(work.shader.noPicMip);
             EXPECT_EQ(work.shader.imageFilter, 0);
             EXPECT_TRUE(work.shader.fitScreen);
             EXPECT_EQ(work.shader.imageMinDimension, 16);
             EXPECT_EQ(work.shader.imageMaxDimension, 256);
         }, {} },
        { "polygonOffset", [](const WorkShader& work) {
             EXPECT_TRUE(work.shader.polygonOffset);
             // The number is optional, and without one the value from the reset stays.
             EXPECT_EQ(work.shader.polygonOffsetValue, 0.0f);
         }, {} },
        { "polygonOffset 2.5\nnoShadows", [](const WorkShader& work) {
             // The number is taken as the offset and the keyword on the next line is still found.
             EXPECT_EQ(work.shader.polygonOffsetValue, 2.5f);
             EXPECT_TRUE(work.shader.noShadows);
         }, {} },
        { "parallax x nodraw", untouched,
            { "deprecated keyword 'parallax' in shader 'test/kw', this was a workaround for a design flaw, there is "
              "no need for it" } },
        { "portal 256", [](const WorkShader& work) {
             // Portal and mirror share sort 1; a range is read for portal alone, so mirror keeps
             // 0.
             EXPECT_EQ(work.shader.shaderSort, 1.0f);
             EXPECT_TRUE(work.shader.hasPortal);
             EXPECT_EQ(work.shader.portalRange, 256.0f);
         }, {} },
        { "mirror", [](const WorkShader& work) {
             EXPECT_EQ(work.shader.shaderSort, 1.0f);
             EXPECT_TRUE(work.shader.hasPortal);
             EXPECT_EQ(work.shader.portalRange, 0.0f);
         }, {} },
        { "light 1 noShadows", [](const WorkShader& work) { EXPECT_TRUE(work.shader.noShadows); }, {} },
        { "DECAL_MACRO", [](const WorkShader& work) {
             // One word stands for an offset of 1 and the decal sort, which is 6.
             EXPECT_TRUE(work.shader.polygonOffset);
             EXPECT_EQ(work.shader.polygonOffsetValue, 1.0f);
             EXPECT_EQ(work.shader.shaderSort, 6.0f);
             EXPECT_EQ(work.shader.surfaceBits, 0);
             EXPECT_FALSE(work.shader.noShadows);
         }, {} },
        { "frobnicate 1 2 nodraw", untouched, { "unknown general shader parameter 'frobnicate' in 'test/kw'" } },
        { "dpglossintensitymod 2 nodraw", untouched, { "disabled DarkPlaces shader parameter 'dpglossintensitymod' in 'test/kw'" } },
        { "dpoffsetmapping - 2 match8 128 nodraw", untouched,
            { "disabled DarkPlaces shader parameter 'dpoffsetmapping' in 'test/kw'" } },
    });
}

// The rows run in two batches, first with r_dpMaterial as it stands and then with it switched on,
// because the dp keywords are refused without it.
TEST_F(ShaderKeywordsTest, SunDeformsAndDarkPlacesOffsets)
{
    RunCases({
        { "zolvi_sun 0 3 4 2 90 0", [](const WorkShader&) {
             const SunAndSky& sun = R_SunAndSky();
             // 0 3 4 has length 5, so it becomes 0 0.6 0.8, and intensity 2 makes it 0 1.2 1.6.
             EXPECT_NEAR(sun.sunLight[1], 1.2f, 1e-5);
             EXPECT_NEAR(sun.sunLight[2], 1.6f, 1e-5);
             // At 90 degrees and elevation 0 the cosine is nearly 0 and the sine 1; the tolerance
             // covers the rounding of the angle.
             EXPECT_NEAR(sun.sunDirection[0], 0.0f, 1e-6);
             EXPECT_NEAR(sun.sunDirection[1], 1.0f, 1e-6);
         }, {} },
        { "zolvi_sun 0 3 4 2 90", [](const WorkShader&) {
             // The elevation is missing, but the light was finished before the angles were read.
             // The direction still has the zeros from the reset.
             EXPECT_NEAR(R_SunAndSky().sunLight[1], 1.2f, 1e-5);
             EXPECT_EQ(R_SunAndSky().sunDirection[1], 0.0f);
         }, { "missing parm for 'zolvi_sun' keyword in shader 'test/kw'" } },
        { "deformVertexes wave 0 sin 1 2 3 4\ndeform normal 0.5 2\ndeformVertexes bulge 1 2 3",
            [](const WorkShader& work) {
                ASSERT_EQ(work.shader.deformCount, 3);
                EXPECT_EQ(work.shader.deformSlots[0].deformType, DEFORM_WAVE);
                // A div of 0 is replaced by the spread 100 with a warning, and the waveform behind
                // it is still read.
                EXPECT_EQ(work.shader.deformSlots[0].waveSpread, 100.0f);
                EXPECT_EQ(work.shader.deformSlots[0].wave.frequency, 4.0f);
                EXPECT_EQ(work.shader.deformSlots[1].deformType, DEFORM_NORMALS);
                // The second number of a normal deform ends up as the frequency of the wave field.
                EXPECT_EQ(work.shader.deformSlots[1].wave.frequency, 2.0f);
                EXPECT_EQ(work.shader.deformSlots[2].deformType, DEFORM_BULGE);
                EXPECT_EQ(work.shader.deformSlots[2].bulgeSpeed, 3.0f);
            }, { "illegal div value of 0 in deformVertexes command for shader 'test/kw'" } },
        { "deformVertexes move 1 2 3 sin 0 1 0 1\ndeformVertexes rotgrow 4 5 6\ndeformVertexes wave 4 square 0 1 0 1\n"
          "deformVertexes autosprite\ndeformVertexes wave 2 sin 0 1 0 1",
            [](const WorkShader& work) {
                // Move, rotgrow and the first wave fill the three slots; the two deforms after
                // them give one warning each.
                ASSERT_EQ(work.shader.deformCount, 3);
                EXPECT_EQ(work.shader.deformSlots[0].deformType, DEFORM_MOVE);
                EXPECT_EQ(work.shader.deformSlots[0].moveDirection[2], 3.0f);
                EXPECT_EQ(work.shader.deformSlots[1].deformType, DEFORM_ROTGROW);
                // The reciprocal of the div value 4. Had the refused wave 2 replaced it, this
                // would be 0.5.
                EXPECT_EQ(work.shader.deformSlots[2].waveSpread, 0.25f);
                // The limit is checked before the subtype, so autosprite is refused here as well
                // and the mode stays 0.
                EXPECT_EQ(work.shader.autoSpriteMode, 0);
            }, { "MAX_SHADER_DEFORMS in 'test/kw'", "MAX_SHADER_DEFORMS in 'test/kw'" } },
        { "deformVertexes autosprite2\ndeformVertexes flare\ndeformVertexes wobble\ndeformVertexes\n",
            [](const WorkShader& work) {
                EXPECT_EQ(work.shader.autoSpriteMode, 2);
                // autosprite2 gives its slot back, flare and wobble keep theirs, and the line
                // without a subtype returns before claiming one.
                EXPECT_EQ(work.shader.deformCount, 2);
                EXPECT_EQ(work.shader.deformSlots[0].deformType, DEFORM_NONE);
            }, { "missing deformVertexes flare parm in shader 'test/kw'",
                   "unknown deformVertexes subtype 'wobble' found in shader 'test/kw'",
                   "missing deform parm in shader 'test/kw'" } },
        { "deformVertexes sprite\ndeformVertexes bulge 1\ndeformVertexes wave\ndeformVertexes move 1 2",
            [](const WorkShader& work) {
                // sprite shares mode 1 with autosprite, whereas autosprite2 gives 2.
                EXPECT_EQ(work.shader.autoSpriteMode, 1);
                // Bulge, wave and move all lack arguments, yet each keeps the slot it claimed
                // before reading them.
                EXPECT_EQ(work.shader.deformCount, 3);
            }, { "missing deformVertexes bulge parm in shader 'test/kw'", "missing deformVertexes parm in shader 'test/kw'",
                   "missing deformVertexes parm in shader 'test/kw'" } },
    });

    // The match8 line that was reported as disabled in the first test is now parsed.
    Cvar::SetValue("r_dpMaterial", "1");
    RunCases({
        { "dpoffsetmapping - 2 match8 128", [](const WorkShader& work) {
             EXPECT_EQ(work.shader.dpDepthScale, 2.0f);
             // A match8 value is divided by 255, so the bias is about 0.498.
             EXPECT_FLOAT_EQ(work.shader.dpOffsetBias, 1.0f - 128.0f / 255.0f);
             EXPECT_FALSE(work.shader.parallaxOff);
         }, {} },
        { "dpoffsetmapping off 3 bias 0.5", [](const WorkShader& work) {
             // Switching the effect off does not end the line: the scale 3 and the bias are read
             // all the same.
             EXPECT_TRUE(work.shader.parallaxOff);
             // The bias word has base 0 and divisor 1, so 0.5 comes out negated.
             EXPECT_EQ(work.shader.dpOffsetBias, -0.5f);
         }, {} },
        { "dpoffsetmapping linear 3", [](const WorkShader& work) { EXPECT_EQ(work.shader.dpDepthScale, 3.0f); },
            { "unsupported parm for dpoffsetmapping keyword in shader 'test/kw'" } },
        { "dpoffsetmapping wrong 3 nodraw", [](const WorkShader& work) { EXPECT_EQ(work.shader.surfaceBits, 0); },
            { "invalid parm for dpoffsetmapping keyword in shader 'test/kw'" } },
        { "dpoffsetmapping -", [](const WorkShader& work) { EXPECT_EQ(work.shader.dpDepthScale, 1.0f); },
            { "missing parm for dpoffsetmapping keyword in shader 'test/kw'" } },
        { "dpsomething 1 nodraw", [](const WorkShader& work) { EXPECT_EQ(work.shader.surfaceBits, 0); },
            { "unknown DarkPlaces shader parameter 'dpsomething' in 'test/kw'" } },
    });
    // The setting outlives this test, and the first test expects the dp keywords to be disabled.
    Cvar::SetValue("r_dpMaterial", "0");
}

TEST_F(ShaderKeywordsTest, FogSkyCullWrapSortImplicitAndWhen)
{
    // Numbers the tokens from 1, so a is entry 1 and b is entry 2 in the checks of when.
    R_SetAltShaderTokens("a,b");
    RunCases({
        { "fogParms ( 0.5 0.25 1 ) 300 extra", [](const WorkShader& work) {
             // Sort 9 is the fog sort. The word extra would raise a warning as an unknown keyword
             // if the rest of the line were not skipped.
             EXPECT_EQ(work.shader.shaderSort, 9.0f);
             EXPECT_EQ(work.shader.fogParms.fogColor[1], 0.25f);
             EXPECT_EQ(work.shader.fogParms.fogDistanceToOpaque, 300.0f);
         }, {} },
        { "fogParms ( 1 1 1 )", [](const WorkShader& work) { EXPECT_EQ(work.shader.shaderSort, 9.0f); },
            { "missing parm for 'fogParms' keyword in shader 'test/kw'" } },
        { "skyparms env/sky 0 -", [](const WorkShader& work) {
             // No image is found under this name, so the black cube stands in and the line still
             // counts as a complete sky.
             EXPECT_EQ(work.shader.skyParms.outerCube, builtinImages.blackCubeImage);
             // A dash asks for no cube, which is different from a missing one: the pointer stays
             // null and no warning comes.
             EXPECT_EQ(work.shader.skyParms.innerCube, nullptr);
             // The height 0 in the text is replaced by the default.
             EXPECT_EQ(work.shader.skyParms.skyHeight, 512.0f);
             EXPECT_TRUE(work.shader.hasSkyParms);
             EXPECT_TRUE(R_WorldState().skyShaderSeen);
         }, { "could not find cubemap 'env/sky' for outer skybox in shader 'test/kw'" } },
        { "skyparms - 128 env/in", [](const WorkShader& work) {
             EXPECT_EQ(work.shader.skyParms.outerCube, nullptr);
             EXPECT_EQ(work.shader.skyParms.innerCube, builtinImages.blackCubeImage);
             EXPECT_EQ(work.shader.skyParms.skyHeight, 128.0f);
         }, { "could not find cubemap 'env/in' for inner skybox in shader 'test/kw'" } },
        { "skyparms - 128", [](const WorkShader& work) {
             // The third argument is missing, so neither flag may be set, although the height was
             // already stored.
             EXPECT_FALSE(work.shader.hasSkyParms);
             EXPECT_FALSE(R_WorldState().skyShaderSeen);
         }, { "'skyParms' missing parameter in shader 'test/kw'" } },
        { "cull front", [](const WorkShader& work) { EXPECT_EQ(work.shader.cullMode, 0); },
            { "invalid cull parm 'front' in shader 'test/kw'" } },
        { "cull disable", [](const WorkShader& work) { EXPECT_EQ(work.shader.cullMode, 1); }, {} },
        { "cull backsided", [](const WorkShader& work) { EXPECT_EQ(work.shader.cullMode, 2); }, {} },
        { "cull", [](const WorkShader& work) { EXPECT_EQ(work.shader.cullMode, 0); },
            { "missing cull parms in shader 'test/kw'" } },
        { "twoSided", [](const WorkShader& work) { EXPECT_EQ(work.shader.cullMode, 1); }, {} },
        { "backSided", [](const WorkShader& work) { EXPECT_EQ(work.shader.cullMode, 2); }, {} },
        { "edgeClamp", [](const WorkShader& work) {
             // One word sets both axes.
             EXPECT_EQ(work.shader.imageWrap.s, 2);
             EXPECT_EQ(work.shader.imageWrap.t, 2);
         }, {} },
        { "clamp\nTzeroClamp\nsalphaZeroClamp", [](const WorkShader& work) {
             // Later words override one axis each: t goes from clamp to 4 and s to 5. The capital
             // T shows that case does not matter.
             EXPECT_EQ(work.shader.imageWrap.s, 5);
             EXPECT_EQ(work.shader.imageWrap.t, 4);
         }, {} },
        { "clamp\nsnoClamp", [](const WorkShader& work) {
             // snoClamp takes back the clamp on s alone, so t keeps the 1 that clamp gave it.
             EXPECT_EQ(work.shader.imageWrap.s, 0);
             EXPECT_EQ(work.shader.imageWrap.t, 1);
         }, {} },
        { "sort 5", [](const WorkShader& work) { EXPECT_EQ(work.shader.shaderSort, 5.0f); }, {} },
        { "sort additive", [](const WorkShader& work) { EXPECT_EQ(work.shader.shaderSort, 16.0f); }, {} },
        { "sort nearest", [](const WorkShader& work) { EXPECT_EQ(work.shader.shaderSort, 21.0f); }, {} },
        { "portal\nsort nonsense", [](const WorkShader& work) { EXPECT_EQ(work.shader.shaderSort, 0.0f); }, {} },
        { "sort", [](const WorkShader& work) { EXPECT_EQ(work.shader.shaderSort, 0.0f); },
            { "missing sort parameter in shader 'test/kw'" } },
        { "implicitBlend gfx/blend", [](const WorkShader& work) {
             // 0x20000 is the depth mask bit, as the plain implicitMap row below shows; the
             // remaining 0x4010 are the blend bits.
             EXPECT_EQ(work.implicitStateBits, 0x24010u);
             EXPECT_TRUE(work.implicitCullTwoSided);
             EXPECT_STREQ(work.implicitMap, "gfx/blend");
         }, {} },
        { "implicitMask", [](const WorkShader& work) {
             // Here the alpha test adds 0x1800000 to the depth mask bit.
             EXPECT_EQ(work.implicitStateBits, 0x1820000u);
             EXPECT_TRUE(work.implicitCullTwoSided);
             // Without a name the parser stores a dash.
             EXPECT_STREQ(work.implicitMap, "-");
         }, {} },
        { "implicitBlend x\nimplicitMap y", [](const WorkShader& work) {
             // The last implicit keyword wins, and neither the blend bits nor the two-sided flag
             // of the first may remain.
             EXPECT_EQ(work.implicitStateBits, 0x20000u);
             EXPECT_FALSE(work.implicitCullTwoSided);
             EXPECT_STREQ(work.implicitMap, "y");
         }, {} },
        { "implicitMapGL1 gfx/old noShadows", [](const WorkShader& work) {
             // The argument is dropped and the map stays as the reset left it, while noShadows on
             // the same line is still read as a keyword.
             EXPECT_STREQ(work.implicitMap, "");
             EXPECT_TRUE(work.shader.noShadows);
         }, {} },
        { "when b alt/shader", [](const WorkShader& work) {
             // Entry 2 belongs to the second token, b; entry 1 must stay empty.
             ASSERT_NE(work.shader.whenAlternatives[2].name, nullptr);
             EXPECT_STREQ(work.shader.whenAlternatives[2].name, "alt/shader");
             EXPECT_EQ(work.shader.whenAlternatives[1].name, nullptr);
         }, {} },
        { "when c", [](const WorkShader& work) { EXPECT_EQ(work.shader.whenAlternatives[3].name, nullptr); },
            { "unknown parameter 'c' for 'when' in 'test/kw'" } },
        { "when a", [](const WorkShader& work) { EXPECT_EQ(work.shader.whenAlternatives[1].name, nullptr); },
            { "missing shader name for 'when'" } },
    });
    // The token list is shared state, so it is emptied again for the tests that follow.
    R_SetAltShaderTokens("");
}

// Goes through R_FindShader because MakeDefault shows its effect in the finished shader, which
// ParseKeywords does not build.
TEST_F(ShaderKeywordsTest, ABrokenFogVectorMakesADefaultShader)
{
    // Pairs of a script and the warning it must cause; a null warning marks the script that must
    // load as a proper shader. The names differ so that no row finds the shader of another.
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "fog/noparen { fogParms 1 1 1 ) 300\n{ }\n}", "missing parenthesis in shader 'fog/noparen'" },
        { "fog/short { fogParms ( 1 1\n{ }\n}", "missing vector element in shader 'fog/short'" },
        { "fog/good { surfaceparm fog\nfogParms ( 1 1 1 ) 300\n}", nullptr },
    };
    for (const auto& [text, warning] : cases) {
        SCOPED_TRACE(text);
        R_AddShaderText(text);
        const char* cursor = text;
        // The first word of the script is its name. It is copied because the lookup parses the
        // script and reuses the tokenizer's buffer.
        const std::string name = COM_ParseExt(&cursor, true);
        const shader_t* shader = nullptr;
        const std::string log = CapturedLog([&] { shader = R_FindShader(name.c_str(), SHADER_3D_DYNAMIC, 0); });
        // The shader is a default one exactly when a warning is expected.
        EXPECT_EQ(shader->isDefault, warning != nullptr);
        if (warning) {
            EXPECT_THAT(log, HasSubstr(warning));
            // One broken vector must give one warning, with no further complaints about the rest
            // of the definition.
            EXPECT_EQ(Occurrences(log, "Warn:"), 1) << log;
        } else {
            // The good script ends with the fog sort, which shows that its fogParms line was
            // applied.
            EXPECT_EQ(shader->shaderSort, 9.0f);
        }
    }
}

} // namespace
