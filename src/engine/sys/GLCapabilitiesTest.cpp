/*
 * Runs the capability steps of a GL start against a FakeGLDriver and checks what they leave in the
 * config and the log. A test shapes the fake's texts, extension list, limits and answers, changes
 * settings, and calls Start, which takes the steps in order and returns the log text; the results
 * are then read from GLimp_Config and GLimp_Config2. Both configs and the settings are global to
 * the process, so the fixture resets them around each test, while within one test they carry over
 * from one Start to the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/sys/DriverTypes.h"
#include "engine/sys/DriverVendors.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLWorkarounds.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/ChildCase.h"
#include "engine/sys/testing/FakeGLDriver.h"

namespace {

// What llvmpipe lists in a core context that the checks look at, without ARB_sync and with
// nothing llvmpipe lacks.
const std::vector<std::string> kCoreList = { "GL_ARB_buffer_storage", "GL_ARB_compute_shader", "GL_ARB_debug_output",
    "GL_ARB_depth_clamp", "GL_ARB_explicit_uniform_location", "GL_ARB_framebuffer_object", "GL_ARB_get_program_binary",
    "GL_ARB_gpu_shader5", "GL_ARB_half_float_vertex", "GL_ARB_indirect_parameters", "GL_ARB_internalformat_query2",
    "GL_ARB_map_buffer_range", "GL_ARB_multi_draw_indirect", "GL_ARB_shader_atomic_counter_ops",
    "GL_ARB_shader_atomic_counters", "GL_ARB_shader_draw_parameters", "GL_ARB_shader_image_load_store",
    "GL_ARB_shader_storage_buffer_object", "GL_ARB_shading_language_420pack", "GL_ARB_texture_gather",
    "GL_ARB_uniform_buffer_object", "GL_EXT_texture_compression_s3tc", "GL_EXT_texture_filter_anisotropic",
    "GL_ARB_provoking_vertex" };

// The start's capability steps over a fake driver, in a core 4.5 context unless a test
// says otherwise.
class Capabilities : public testing::Test {
protected:
    // Registers r_vboVertexSkinning, which a test changes through Cvar_Set, and begins from
    // emptied configs so that no result of an earlier test can pass for one of this test.
    void SetUp() override
    {
        Cvar_Get("r_vboVertexSkinning", "1", 0);
        GLimp_Config() = {};
        GLimp_Config2() = {};
        // A copy, so a test can add to the list or replace it without touching the shared
        // constant.
        fake.extensions = kCoreList;
    }

    // Takes each setting changed through Set back to the default in its record, not to the value
    // it had before the test. A name without a record is passed over, and a name listed twice is
    // just reset twice.
    void TearDown() override
    {
        for (const std::string& name : changed) {
            Cvar::CvarRecord record;
            if (Cvar::FindCvar(name, record))
                Cvar::SetValue(name, record.defaultValue);
        }
        // This one is changed by Cvar_Set and not by Set, so it is not in the list and needs its
        // own reset.
        Cvar_Set("r_vboVertexSkinning", "1");
        GLimp_Config() = {};
        GLimp_Config2() = {};
    }

    // Changes a setting for the current test: the name is noted so that TearDown resets it, even
    // when the setting refuses the value.
    void Set(const std::string& name, const std::string& value)
    {
        Cvar::SetValue(name, value);
        changed.push_back(name);
    }

    // Plays one start over the fake and gives back what it logged. The core flag stands in for the
    // context a real start would have made, so it sets both the driver type and coreProfile. The
    // other fields of GLimp_Config2 are not cleared here, so after a second call a test sees what
    // that call wrote or what the first one left.
    std::string Start(bool core = true)
    {
        glconfig_t& config = GLimp_Config();
        config.driverType = core ? GLDriverType::OpenGL3 : GLDriverType::Integrated;
        // An earlier Start may have left AtiR300 here, detected or forced, so each one begins at
        // Generic.
        config.hardwareType = GLHardwareType::Generic;
        GLimp_Config2().coreProfile = core;
        fake.ApplyTexts();
        CvarCapture capture;
        // Comes first so that workaround switches held back since the last start count for the
        // steps below.
        GLimp_LatchWorkarounds();
        GL_DetectVendors();
        // Read while driverType still tells the kind of context: for OpenGL3 the names are fetched
        // one at a time, for Integrated as one text. GLimp_SetDriverTypes may then force another
        // type by setting, which would otherwise change how the list is fetched.
        GLimp_ReadExtensionList();
        GLimp_SetDriverTypes();
        GLimp_InitExtensions();
        return capture.Text();
    }

    FakeGLDriver fake;
    std::vector<std::string> changed;
};

// GL_ARB_sync is not in kCoreList, yet a 4.5 core context holds it, so it must count as used there
// although the driver does not list it.
TEST_F(Capabilities, CoreFeaturesCountAsPresentInACoreContextOnly)
{
    std::string text = Start();
    const glconfig2_t& config2 = GLimp_Config2();
    EXPECT_TRUE(config2.hasSync);
    EXPECT_NE(text.find("...using optional extension GL_ARB_sync.\n"), std::string::npos) << text;
    EXPECT_TRUE(config2.hasGpuShader4);
    EXPECT_NE(config2.usedExtensions.find("GL_ARB_sync"), std::string::npos);

    // The same list in a compatibility context (with what it requires there) lacks them.
    fake.extensions.push_back("GL_ARB_fragment_program");
    // Without GL_ARB_fragment_program this start would end the process, as a compatibility context
    // requires it.
    text = Start(false);
    EXPECT_FALSE(GLimp_Config2().hasSync);
    EXPECT_FALSE(GLimp_Config2().hasGpuShader4);
    EXPECT_NE(text.find("...missing optional extension GL_ARB_sync.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("...using required extension GL_ARB_fragment_program.\n"), std::string::npos) << text;
    EXPECT_NE(GLimp_Config2().missingExtensions.find("GL_ARB_sync"), std::string::npos);
}

TEST_F(Capabilities, TheListsNeverBeginWithABlankAndAreEmptiedAtEachStart)
{
    // One listed extension is enough to fill both lists: it goes to the used ones, and what
    // neither the list nor the core context holds goes to the missing ones.
    fake.extensions = { "GL_EXT_texture_compression_s3tc" };
    (void)Start();
    const glconfig2_t& config2 = GLimp_Config2();
    std::string firstUsed = config2.usedExtensions;
    std::string firstMissing = config2.missingExtensions;
    ASSERT_FALSE(firstUsed.empty());
    ASSERT_FALSE(firstMissing.empty());
    EXPECT_EQ(firstUsed.rfind("GL_", 0), 0u) << firstUsed;
    // Debug output is the first missing extension to be recorded, so its name must stand at the
    // very start with no separator before it.
    EXPECT_EQ(firstMissing.rfind("GL_ARB_debug_output", 0), 0u) << firstMissing;
    EXPECT_EQ(firstUsed.find("  "), std::string::npos);
    (void)Start();
    // config2 is a reference, so these read the lists of the second start. Were the lists only
    // appended to, each would now hold its names twice.
    EXPECT_EQ(config2.usedExtensions, firstUsed);
    EXPECT_EQ(config2.missingExtensions, firstMissing);
}

// The rows fit one bone for each 16 uniform components past the first 360, held between 0 and 256:
// 1024 gives 664 / 16 = 41, 552 gives 192 / 16 = 12, and 4472 gives 257, cut to 256. Skinning also
// needs at least 12 bones and the setting on, so 551, with 191 / 16 = 11, misses it by one
// component.
TEST_F(Capabilities, VertexSkinningBonesFollowTheVertexUniforms)
{
    struct Row {
        GLint uniforms;
        const char* skinning;
        int bones;
        bool hasSkinning;
    };
    // Some rows sit in pairs around a limit. 4471 gives 256 by division alone, while 4472 needs
    // the upper limit. 345 gives -15 / 16, which integer division cuts to 0, while 344 gives -16 /
    // 16 = -1 and needs the lower limit.
    const Row rows[] = {
        { 1024, "1", 41, true },
        { 552, "1", 12, true },
        { 551, "1", 11, false },
        { 540, "1", 11, false },
        { 16384, "1", 256, true },
        { 4472, "1", 256, true },
        { 4471, "1", 256, true },
        { 16384, "0", 256, false },
        { 1024, "0", 41, false },
        { 345, "1", 0, false },
        { 344, "1", 0, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.uniforms) + " with r_vboVertexSkinning " + row.skinning);
        fake.integers[GL_MAX_VERTEX_UNIFORM_COMPONENTS] = row.uniforms;
        Cvar_Set("r_vboVertexSkinning", row.skinning);
        (void)Start();
        EXPECT_EQ(GLimp_Config2().maxVertexUniforms, row.uniforms);
        // The bone count is worked out even with the setting off: 16384 with "0" still reports
        // 256, and only hasVertexSkinning turns false.
        EXPECT_EQ(GLimp_Config2().maxVertexSkinningBones, row.bones);
        EXPECT_EQ(GLimp_Config2().hasVertexSkinning, row.hasSkinning);
    }
}

TEST_F(Capabilities, AnisotropyIsCappedByTheDriverAndRaisedToOne)
{
    struct Row {
        const char* setting;
        GLfloat driverMaximum;
        bool used;
        float anisotropy;
        const char* line;
    };
    // The rows build on each other: 32 is refused, so the third row still runs with the 16 set by
    // the second, now under a driver limit of 16 instead of 8. A setting of 16 under a limit of 8
    // gives 8, 0.5 is raised to 1, and 0 switches the extension off.
    const Row rows[] = {
        { "0", 16.0f, false, 0.0f, "...ignoring optional extension GL_EXT_texture_filter_anisotropic.\n" },
        { "16", 8.0f, true, 8.0f, "...using optional extension GL_EXT_texture_filter_anisotropic.\n" },
        // Refused by the setting's range: the value before it stays.
        { "32", 16.0f, true, 16.0f, "...using optional extension GL_EXT_texture_filter_anisotropic.\n" },
        { "0.5", 16.0f, true, 1.0f, "...using optional extension GL_EXT_texture_filter_anisotropic.\n" },
        { "4", 16.0f, true, 4.0f, "...using optional extension GL_EXT_texture_filter_anisotropic.\n" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        Set("r_ext_texture_filter_anisotropic", row.setting);
        fake.maxAnisotropy = row.driverMaximum;
        std::string text = Start();
        const glconfig2_t& config2 = GLimp_Config2();
        EXPECT_NE(text.find(row.line), std::string::npos) << text;
        EXPECT_EQ(config2.hasTextureAnisotropy, row.used);
        EXPECT_FLOAT_EQ(config2.textureAnisotropy, row.anisotropy);
        // The driver's limit is checked only where the extension is used; the row with 0 makes no
        // claim about it.
        if (row.used) {
            EXPECT_FLOAT_EQ(config2.maxTextureAnisotropy, row.driverMaximum);
        }
    }
}

TEST_F(Capabilities, DriverWorkaroundsActOnlyOnTheirDrivers)
{
    // kCoreList has no bindless textures. With the extension listed and switched on, a row that
    // loses it can only have lost it to a workaround.
    fake.extensions.push_back("GL_ARB_bindless_texture");
    Set("r_arb_bindless_texture", "1");
    struct Row {
        const char* name;
        const char* vendor;
        const char* renderer;
        const char* version;
        // Log lines that must appear in this order. An empty list means that no workaround may
        // announce itself.
        std::vector<std::string> lines;
        // Looks at the flags the row is about, as the rows concern different features.
        std::function<void(const glconfig2_t&)> check;
    };
    // The last row holds VC4 and NVIDIA 340 in its texts, as rows above do, but under a vendor
    // that gives no known class. It must keep all its features, which shows that such a text alone
    // does not set a workaround off.
    const Row rows[] = {
        { "Mesa 24.1.7 keeps bindless", "AMD", "AMD Radeon RX 6600 (radeonsi)", "4.6 (Core Profile) Mesa 24.1.7",
            { "...using optional extension GL_ARB_bindless_texture.\n" },
            [](const glconfig2_t& c) { EXPECT_TRUE(c.hasBindlessTexture); } },
        { "Mesa 24.2.0 loses bindless", "AMD", "AMD Radeon RX 6600 (radeonsi)", "4.6 (Core Profile) Mesa 24.2.0",
            { "Found buggy Mesa 24.2.0 driver, disabling ARB_bindless_texture.\n",
                "...ignoring optional extension GL_ARB_bindless_texture.\n" },
            [](const glconfig2_t& c) { EXPECT_FALSE(c.hasBindlessTexture); } },
        { "Mesa 24.1.10 matches patch 1", "Mesa", "llvmpipe (LLVM 17.0.6, 256 bits)",
            "4.5 (Core Profile) mesa 24.1.10", { "Found buggy Mesa 24.1.1 driver, disabling ARB_bindless_texture.\n" },
            [](const glconfig2_t& c) { EXPECT_FALSE(c.hasBindlessTexture); } },
        { "AMD's own driver", "ATI Technologies Inc.", "AMD Radeon RX 6600", "4.6.14761 Core Profile Context",
            { "Found buggy AMD OGLP driver, disabling ARB_bindless_texture.\n",
                "...ignoring optional extension GL_ARB_bindless_texture.\n" },
            [](const glconfig2_t& c) { EXPECT_FALSE(c.hasBindlessTexture); } },
        { "Nvidia 340", "NVIDIA Corporation", "GeForce GT 210/PCIe/SSE2", "3.3.0 nvidia 340.108",
            { "Found buggy Nvidia 340 driver, disabling ARB_texture_gather. \n",
                "...ignoring optional extension GL_ARB_texture_gather.\n" },
            [](const glconfig2_t& c) { EXPECT_FALSE(c.hasTextureGather); } },
        { "Nvidia 470", "NVIDIA Corporation", "NVIDIA GeForce GT 710/PCIe/SSE2", "4.6.0 NVIDIA 470.223.02",
            { "...using optional extension GL_ARB_texture_gather.\n" },
            [](const glconfig2_t& c) { EXPECT_TRUE(c.hasTextureGather); } },
        { "Intel provoking vertex", "Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
            "4.6 (Core Profile) Mesa 23.1.0",
            { "...using optional extension GL_ARB_provoking_vertex.\n",
                "Found Intel hardware and driver with ARB_provoking_vertex, using first vertex convention.\n" },
            [](const glconfig2_t&) {} },
        { "VC4", "Broadcom", "VC4 V3D 2.1", "4.5 (Core Profile) Mesa 22.3.6",
            { "Found slow Mesa half-float vertex implementation with Broadcom VC4 hardware, disabling "
              "ARB_half_float_vertex.\n",
                "...ignoring optional extension GL_ARB_half_float_vertex.\n",
                "Missing half-float vertex, using float vertex instead.\n" },
            [](const glconfig2_t& c) { EXPECT_FALSE(c.hasHalfFloatVertex); } },
        { "R300 chip", "X.Org R300 Project", "ATI RV370 (Mesa DRI)", "4.5 (Core Profile) Mesa 22.3.6",
            { "Found slow Mesa half-float vertex implementation with ATI RV370 hardware, disabling "
              "ARB_half_float_vertex.\n",
                "Missing half-float vertex, using float vertex instead.\n" },
            [](const glconfig2_t& c) { EXPECT_FALSE(c.hasHalfFloatVertex); } },
        { "unknown vendor", "Imagination Technologies", "ATI RV350 VC4 ", "4.5-Mesa 24.1.3 NVIDIA 340.1", {},
            [](const glconfig2_t& c) {
                EXPECT_TRUE(c.hasBindlessTexture);
                EXPECT_TRUE(c.hasTextureGather);
                EXPECT_TRUE(c.hasHalfFloatVertex);
                EXPECT_EQ(c.rgba16BlendSupport, 1);
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.vendor = row.vendor;
        fake.renderer = row.renderer;
        fake.version = row.version;
        // The fake gathers these calls over its whole life, so without clearing, the call made by
        // the Intel row would count against the rows after it.
        fake.provokingVertex.clear();
        std::string text = Start();
        EXPECT_TRUE(LinesInOrder(text, row.lines));
        row.check(GLimp_Config2());
        bool intel = std::string(row.name) == "Intel provoking vertex";
        // kCoreList gives each row GL_ARB_provoking_vertex, so listing the extension is not
        // enough: the convention must be set exactly once on the Intel row and not at all on the
        // others.
        EXPECT_EQ(fake.provokingVertex, intel ? std::vector<GLenum> { GL_FIRST_VERTEX_CONVENTION } : std::vector<GLenum> {});
        if (row.lines.empty()) {
            EXPECT_EQ(text.find("Found "), std::string::npos) << text;
        }
    }
}

TEST_F(Capabilities, OldAtiChipsUseFloatVerticesAndNoRgba16Blending)
{
    // A 2.1 context on R300 hardware, where Mesa gives the fragment-program limits.
    fake.extensions.push_back("GL_ARB_fragment_program");
    fake.vendor = "X.Org R300 Project";
    // Limits of 64 ALU instructions and 4 texture indirections. They must arrive in the config,
    // and the instruction limit also helps to recognise an R300 whose renderer text names no chip
    // in the usual form, as the cases after the loop show.
    fake.fragmentProgramLimits = { { GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, 64 },
        { GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, 4 } };
    for (const char* chip : { "R300", "R350", "R360", "RV350", "RV360", "RV370", "RV380" }) {
        SCOPED_TRACE(chip);
        fake.renderer = std::string("ATI ") + chip + " (Mesa DRI)";
        std::string text = Start(false);
        EXPECT_TRUE(LinesInOrder(text,
            { "Detected graphics hardware class 'ATI R300'",
                std::string("Found slow Mesa half-float vertex implementation with ATI ") + chip
                    + " hardware, disabling ARB_half_float_vertex.\n",
                "Missing half-float vertex, using float vertex instead.\n" }));
        EXPECT_EQ(GLimp_Config().hardwareType, GLHardwareType::AtiR300);
        EXPECT_EQ(GLimp_Config2().maxAluInstructions, 64);
        EXPECT_EQ(GLimp_Config2().maxTexIndirections, 4);
        EXPECT_EQ(GLimp_Config2().rgba16BlendSupport, 0);
    }
    // The text has no "ATI" followed by a chip name, so the 64 instructions give the hardware
    // away, and the message has to call the chip unknown.
    fake.renderer = "Gallium 0.4 on R300 family";
    EXPECT_NE(Start(false).find("Found slow Mesa half-float vertex implementation with unknown ATI RV3xx hardware"),
        std::string::npos);
    // With 512 instructions the same renderer text is no longer taken for slow hardware, so
    // half-float vertices stay.
    fake.fragmentProgramLimits[GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB] = 512;
    (void)Start(false);
    EXPECT_TRUE(GLimp_Config2().hasHalfFloatVertex);

    // The switches turn both off.
    Set("workaround.glDriver.mesa.ati.rv300.useFloatVertex", "off");
    Set("workaround.glDriver.mesa.ati.rv300.disableRgba16Blend", "off");
    GLimp_LatchWorkarounds();
    fake.renderer = "ATI RV370 (Mesa DRI)";
    std::string text = Start(false);
    EXPECT_EQ(text.find("Found slow"), std::string::npos) << text;
    EXPECT_TRUE(GLimp_Config2().hasHalfFloatVertex);
    EXPECT_EQ(GLimp_Config2().rgba16BlendSupport, 1);
    // The switches take effect only when latched, and TearDown sets values without latching, so
    // they are put back and latched here.
    Cvar::SetValue("workaround.glDriver.mesa.ati.rv300.useFloatVertex", "on");
    Cvar::SetValue("workaround.glDriver.mesa.ati.rv300.disableRgba16Blend", "on");
    GLimp_LatchWorkarounds();
}

TEST_F(Capabilities, Rgba16BlendingFollowsTheQueryAndKeepsUnhandledAnswers)
{
    // The driver's answer to the query, the support value before the steps and the one expected
    // after them: 1 for can blend, 0 for cannot.
    struct Row {
        GLint64 answer;
        int32_t before;
        int32_t after;
    };
    // GL_NONE + 7 is 7, an answer that has no case of its own. Running it once from 1 and once
    // from 0 shows that the old value stays and no fixed one is written. Caveat support counts as
    // no support.
    const Row rows[] = {
        { GL_FULL_SUPPORT, -1, 1 },
        { 1, -1, 1 },
        { 0, 1, 0 },
        { GL_CAVEAT_SUPPORT, 1, 0 },
        { GL_NONE + 7, 1, 1 },
        { GL_NONE + 7, 0, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.answer) + " after " + std::to_string(row.before));
        fake.rgba16Blend = row.answer;
        // Seeds the old value. The steps are called one by one here, without vendor detection and
        // driver typing, so the row depends on the query's answer and this value.
        GLimp_Config2().rgba16BlendSupport = row.before;
        glconfig_t& config = GLimp_Config();
        config.driverType = GLDriverType::OpenGL3;
        GLimp_Config2().coreProfile = true;
        fake.ApplyTexts();
        GLimp_ReadExtensionList();
        GLimp_InitExtensions();
        EXPECT_EQ(GLimp_Config2().rgba16BlendSupport, row.after);
    }
    // Without the query it is untested.
    Set("r_arb_internalformat_query2", "off");
    (void)Start();
    // The last row left 0 here, so the -1 for untested was written by this start.
    EXPECT_EQ(GLimp_Config2().rgba16BlendSupport, -1);
    // Forced R300 hardware is told it cannot.
    Set("r_glForceHardware", "r300");
    // The query is still switched off, so the 0 below comes from the forced hardware class and not
    // from an answer of the driver.
    std::string text = Start();
    EXPECT_NE(text.find("User has forced graphics hardware class 'ATI R300'"), std::string::npos) << text;
    EXPECT_EQ(GLimp_Config2().rgba16BlendSupport, 0);
}

TEST_F(Capabilities, FramebuffersFallBackOnTheExtEntryPointsOnlyWithTheWorkaround)
{
    // Distinct stand-ins for one core and one EXT entry point show which set the table took.
    PFNGLBINDFRAMEBUFFERPROC savedCore = __glewBindFramebuffer;
    // The entry points are globals that outlive this test, so both are kept and put back at its
    // end.
    PFNGLBINDFRAMEBUFFEREXTPROC savedExt = __glewBindFramebufferEXT;
    __glewBindFramebuffer = [](GLenum, GLuint) {};
    __glewBindFramebufferEXT = [](GLenum, GLuint) {};
    // Replaces kCoreList because that one lists GL_ARB_framebuffer_object. In a compatibility
    // context without it, the two EXT extensions turn from unneeded into required, so both must be
    // listed for the start to go through.
    fake.extensions = { "GL_EXT_texture_compression_s3tc", "GL_ARB_fragment_program", "GL_EXT_framebuffer_object",
        "GL_EXT_framebuffer_blit" };
    std::string text = Start(false);
    EXPECT_TRUE(LinesInOrder(text,
        { "...missing optional extension GL_ARB_framebuffer_object.\n",
            "...using required extension GL_EXT_framebuffer_object.\n",
            "...using required extension GL_EXT_framebuffer_blit.\n",
            "Missing ARB_framebuffer_object, using EXT_framebuffer_object with EXT_framebuffer_blit instead.\n" }));
    EXPECT_EQ(GLimp_FramebufferFunctions().bindFramebuffer, __glewBindFramebufferEXT);
    EXPECT_EQ(GLimp_FramebufferFunctions().renderbufferStorage, __glewRenderbufferStorageEXT);

    // The EXT names stay listed, so this shows that the ARB entry points win when both kinds are
    // there.
    fake.extensions.push_back("GL_ARB_framebuffer_object");
    text = Start(false);
    EXPECT_NE(text.find("...using optional extension GL_ARB_framebuffer_object.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Missing ARB_framebuffer_object"), std::string::npos);
    EXPECT_EQ(GLimp_FramebufferFunctions().bindFramebuffer, __glewBindFramebuffer);
    __glewBindFramebuffer = savedCore;
    __glewBindFramebufferEXT = savedExt;
}

TEST_F(Capabilities, ProgramBinariesNeedAFormat)
{
    // The extension is listed, but with no format there is nothing a program could be saved in, so
    // it must be ignored all the same.
    fake.integers[GL_NUM_PROGRAM_BINARY_FORMATS] = 0;
    std::string text = Start();
    EXPECT_TRUE(LinesInOrder(text, { "...no program binary formats\n", "...ignoring optional extension GL_ARB_get_program_binary.\n" }));
    EXPECT_FALSE(GLimp_Config2().hasProgramBinary);
    fake.integers[GL_NUM_PROGRAM_BINARY_FORMATS] = 1;
    text = Start();
    EXPECT_EQ(text.find("no program binary formats"), std::string::npos);
    EXPECT_TRUE(GLimp_Config2().hasProgramBinary);
}

TEST_F(Capabilities, SubgroupFeatureBitsAreReadIntoTheirFlags)
{
    // kCoreList has no subgroups, and the feature bits matter only once the extension is present.
    fake.extensions.push_back("GL_KHR_shader_subgroup");
    struct Row {
        GLint bits;
        const char* line;
        std::vector<bool> flags; // basic, vote, arithmetic, ballot, shuffle, shuffle_relative, quad
    };
    // 0x85 is 0x80 + 0x04 + 0x01: quad, arithmetic and basic. 0x3A is 0x20 + 0x10 + 0x08 + 0x02:
    // relative shuffle, shuffle, ballot and vote. In the seven flags compared, these two rows are
    // exact opposites, so each flag is seen both on and off.
    const Row rows[] = {
        { 0xFF,
            "Supported subgroup extensions: basic: true, vote: true, arithmetic: true, ballot: true, shuffle: true, "
            "shuffle_relative: true, quad: true\n",
            { true, true, true, true, true, true, true } },
        { 0x85,
            "Supported subgroup extensions: basic: true, vote: false, arithmetic: true, ballot: false, shuffle: false, "
            "shuffle_relative: false, quad: true\n",
            { true, false, true, false, false, false, true } },
        { 0x3A,
            "Supported subgroup extensions: basic: false, vote: true, arithmetic: false, ballot: true, shuffle: true, "
            "shuffle_relative: true, quad: false\n",
            { false, true, false, true, true, true, false } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        fake.integers[GL_SUBGROUP_SUPPORTED_FEATURES_KHR] = row.bits;
        std::string text = Start();
        EXPECT_NE(text.find(row.line), std::string::npos) << text;
        const glconfig2_t& c = GLimp_Config2();
        EXPECT_TRUE(c.hasShaderSubgroup);
        // Compared as one vector, so a failure shows the seven flags side by side. The order must
        // match the one noted at Row::flags.
        EXPECT_EQ((std::vector<bool> { c.subgroupBasic, c.subgroupVote, c.subgroupArithmetic, c.subgroupBallot,
                      c.subgroupShuffle, c.subgroupShuffleRelative, c.subgroupQuad }),
            row.flags);
        EXPECT_FALSE(c.subgroupClustered);
    }
}

TEST_F(Capabilities, TheMaterialSystemNeedsEveryFeatureAndItsSetting)
{
    fake.extensions.push_back("GL_ARB_bindless_texture");
    Set("r_arb_bindless_texture", "1");
    // The system needs its extensions and this setting together. The first start has both, and
    // each later one takes away a single condition.
    Set("r_materialSystem", "1");
    (void)Start();
    EXPECT_TRUE(GLimp_Config2().hasMaterialSystem);
    Set("r_materialSystem", "0");
    (void)Start();
    EXPECT_FALSE(GLimp_Config2().hasMaterialSystem);
    Set("r_materialSystem", "1");
    // The setting is on again, so the loss of compute shaders alone must turn the system off.
    Set("r_arb_compute_shader", "0");
    (void)Start();
    EXPECT_FALSE(GLimp_Config2().hasMaterialSystem);
}

TEST_F(Capabilities, DebugOutputIsHookedOnlyWithBothSettings)
{
    Set("r_glDebugProfile", "on");
    // r_khr_debug is left alone: its default already allows the hook, so only r_glDebugProfile had
    // to be switched on.
    std::string text = Start();
    EXPECT_NE(text.find("...using optional extension GL_ARB_debug_output.\n"), std::string::npos) << text;
    ASSERT_EQ(fake.debugCallbacks.size(), 1u);
    EXPECT_EQ(fake.debugCallbacks[0], &GLimp_DebugCallback);
    EXPECT_EQ(fake.enabled, std::vector<GLenum> { GL_DEBUG_OUTPUT_SYNCHRONOUS });

    Set("r_khr_debug", "off");
    text = Start();
    EXPECT_NE(text.find("...ignoring optional extension GL_ARB_debug_output.\n"), std::string::npos) << text;
    // The fake still holds the callback of the first start, so a count of 1 means that the second
    // start added none.
    EXPECT_EQ(fake.debugCallbacks.size(), 1u);
}

TEST_F(Capabilities, DriverTypesFollowTheContextAndTheForcingSettings)
{
    fake.vendor = "AMD";
    fake.renderer = "AMD Radeon RX 6600 (radeonsi, navi23)";
    fake.extensions.push_back("GL_ARB_fragment_program");
    // The same AMD texts give two results: integrated and ATI R300 in a compatibility context,
    // OpenGL 3+ and generic in a core one. The context decides here, not the renderer name.
    std::string text = Start(false);
    EXPECT_TRUE(LinesInOrder(text, { "Detected graphics driver class 'integrated'", "Detected graphics hardware class 'ATI R300'" }));
    text = Start(true);
    EXPECT_TRUE(LinesInOrder(text, { "Detected graphics driver class 'OpenGL 3+'", "Detected graphics hardware class 'generic'" }));

    struct Row {
        const char* driver;
        const char* hardware;
        GLDriverType driverType;
        GLHardwareType hardwareType;
        std::vector<std::string> lines;
    };
    // Names match whatever their case, as R300, Standalone and OPENGL3 show. An empty or unknown
    // name, such as mesa or r400, forces nothing, and the class stays what a core context gives:
    // OpenGL3 and Generic.
    const Row rows[] = {
        { "icd", "R300", GLDriverType::Integrated, GLHardwareType::AtiR300,
            { "User has forced graphics driver class 'integrated'", "User has forced graphics hardware class 'ATI R300'" } },
        { "Standalone", "generic", GLDriverType::Standalone, GLHardwareType::Generic,
            { "User has forced graphics driver class 'stand-alone'", "User has forced graphics hardware class 'generic'" } },
        { "OPENGL3", "", GLDriverType::OpenGL3, GLHardwareType::Generic,
            { "User has forced graphics driver class 'OpenGL 3+'" } },
        { "mesa", "r400", GLDriverType::OpenGL3, GLHardwareType::Generic, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.driver) + " / " + row.hardware);
        Set("r_glForceDriver", row.driver);
        Set("r_glForceHardware", row.hardware);
        text = Start(true);
        EXPECT_TRUE(LinesInOrder(text, row.lines));
        EXPECT_EQ(GLimp_Config().driverType, row.driverType);
        EXPECT_EQ(GLimp_Config().hardwareType, row.hardwareType);
        // A row that forces both classes has two lines, so with fewer than two the hardware must
        // not be reported as forced.
        if (row.lines.size() < 2) {
            EXPECT_EQ(text.find("User has forced graphics hardware"), std::string::npos) << text;
        }
        if (row.lines.empty()) {
            EXPECT_EQ(text.find("User has forced"), std::string::npos) << text;
        }
    }
}

TEST_F(Capabilities, ForcingAndWorkaroundSwitchesTakeEffectAtTheNextStart)
{
    (void)Start();
    // Set at the console between starts: held back until the start latches them.
    Set("r_glForceHardware", "r300");
    Set("workaround.glHardware.intel.useFirstProvokinVertex", "off");
    EXPECT_EQ(Cvar::GetValue("r_glForceHardware"), "");
    EXPECT_EQ(Cvar::GetValue("workaround.glHardware.intel.useFirstProvokinVertex"), "on");
    // Latches the workaround switch without a full start, so its new value can be read at once.
    // The forced hardware class is checked through the config after the next Start.
    GLimp_LatchWorkarounds();
    EXPECT_EQ(Cvar::GetValue("workaround.glHardware.intel.useFirstProvokinVertex"), "off");
    (void)Start();
    EXPECT_EQ(GLimp_Config().hardwareType, GLHardwareType::AtiR300);
    // Put back and latched at once, so the switch does not stay off after this test.
    Cvar::SetValue("workaround.glHardware.intel.useFirstProvokinVertex", "on");
    GLimp_LatchWorkarounds();
}

TEST_F(Capabilities, GlslVersionTextIsParsedOrWarnedAbout)
{
    std::string text = Start();
    EXPECT_NE(text.find("...using shading language version 450\n"), std::string::npos) << text;
    EXPECT_STREQ(GLimp_Config2().glslVersionText, "4.50");
    // "4.50" becomes 4 * 100 + 50 = 450.
    EXPECT_EQ(GLimp_Config2().glslVersion, 450);
    // This text does not begin with a number. The start must warn and go on with version 0 instead
    // of stopping.
    fake.glslVersion = "OpenGL ES GLSL ES 3.20";
    text = Start();
    EXPECT_TRUE(LinesInOrder(text, { "unrecognized shading language version string format", "...using shading language version 0\n" }));
    EXPECT_EQ(GLimp_Config2().glslVersion, 0);
}

TEST_F(Capabilities, AnUnreadableExtensionNameIsWarnedAboutAndSkipped)
{
    fake.extensions = { "GL_ARB_sync", "GL_ARB_depth_clamp", "GL_EXT_texture_compression_s3tc" };
    // Index 1 is GL_ARB_depth_clamp, in the middle of the list, so the joined text also shows that
    // a skipped name leaves a single blank between its neighbours.
    fake.unreadableIndex = 1;
    // This type makes the names be fetched by index, which is where unreadableIndex acts.
    GLimp_Config().driverType = GLDriverType::OpenGL3;
    std::string text = CapturedLog([] { GLimp_ReadExtensionList(); });
    EXPECT_EQ(GLimp_Config2().allExtensions, "GL_ARB_sync GL_EXT_texture_compression_s3tc");
    size_t warning = text.find("Error when fetching OpenGL extension list.\n");
    ASSERT_NE(warning, std::string::npos) << text;
    // One bad name gives one warning: a search from just past the first hit must find nothing.
    EXPECT_EQ(text.find("Error when fetching", warning + 1), std::string::npos) << text;
}

TEST_F(Capabilities, ACompatibilityListThatCannotBeFetchedLeavesTheListEmptyAndTheChecksRun)
{
    // The threadsafe style runs this test anew in a child process for the exit check at the end.
    // There _Exit(0) is reached only if GLimp_InitExtensions returns, and a code of 0 then fails
    // the expected 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fake.extensions = { "GL_ARB_fragment_program", "GL_EXT_texture_compression_s3tc" };
    GLimp_Config().driverType = GLDriverType::Integrated;
    GLimp_ReadExtensionList();
    // The list fetched as one text ends with a blank, unlike the one joined from single names.
    EXPECT_EQ(GLimp_Config2().allExtensions, "GL_ARB_fragment_program GL_EXT_texture_compression_s3tc ");

    fake.noExtensionText = true;
    // Planted so that the failed fetch has something to empty. Were it kept, extensions of an
    // earlier start could pass as present.
    GLimp_Config2().allExtensions = "left from before";
    std::string text = CapturedLog([] { GLimp_ReadExtensionList(); });
    EXPECT_EQ(GLimp_Config2().allExtensions, "");
    size_t warning = text.find("Error when fetching OpenGL extension list.\n");
    ASSERT_NE(warning, std::string::npos) << text;
    EXPECT_EQ(text.find("Error when fetching", warning + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("OpenGL extensions found"), std::string::npos) << text;
    // Without a list nothing is present, and the compatibility context requires fragment programs.
    EXPECT_EXIT(
        {
            GLimp_Config2().coreProfile = false;
            GLimp_InitExtensions();
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "Initializing OpenGL extensions.*Missing required extension GL_ARB_fragment_program\\.");
}

} // namespace

// Llvmpipe lists nine of the ten extensions: in its 4.5 core context the three that no core
// version below 4.6 holds must each be listed, bindless textures above all.
TEST_F(Capabilities, TheMaterialSystemNeedsTheExtensionsNoCoreContextHolds)
{
    // Both settings are on for the whole test, so a loss of the material system can only come from
    // the extension list.
    Set("r_arb_bindless_texture", "1");
    Set("r_materialSystem", "1");
    fake.ListMaterialSystemExtensions();
    (void)Start();
    EXPECT_TRUE(GLimp_Config2().hasMaterialSystem);
    for (const char* missing :
        {"GL_ARB_bindless_texture", "GL_ARB_shader_draw_parameters", "GL_ARB_indirect_parameters"}) {
        SCOPED_TRACE(missing);
        // Built anew for each name, so just one of the three is missing in each pass.
        fake.extensions = kCoreList;
        fake.ListMaterialSystemExtensions();
        // std::erase takes out each equal entry, so a name that stands in the list twice leaves no
        // second copy behind.
        std::erase(fake.extensions, std::string(missing));
        const std::string text = Start();
        EXPECT_FALSE(GLimp_Config2().hasMaterialSystem);
        // The log must call the extension missing and not ignored, which shows that it was lost
        // for want of listing and not through a setting.
        EXPECT_NE(text.find(std::string("...missing optional extension ") + missing + ".\n"), std::string::npos) << text;
    }
}
