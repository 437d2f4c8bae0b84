/*
 * Starts OpenGL for real and checks the resulting configuration against the log and the context's
 * own answers. The fixture registers settings and raises log levels before each start, and
 * destroys the window afterwards. The first tests start OpenGL in the test process and inspect it
 * directly. The extension override tests start it in a child process instead, and judge it by exit
 * code and error output.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/OpenGLStart.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/GLimpInit.h"
#include "engine/sys/testing/ChildCase.h"

namespace {

// The lines must all be there, each after the one before it.
testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines)
{
    // The search resumes after the end of the last match, so matches never overlap. Text between
    // them is allowed, which lets a caller split a line around a number, as with "Found " and "
    // OpenGL extensions.\n".
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = text.find(line, at);
        if (found == std::string::npos)
            return testing::AssertionFailure() << "missing after offset " << at << ": " << line << "\n" << text;
        at = found + line.size();
    }
    return testing::AssertionSuccess();
}

size_t CountNames(const std::string& list)
{
    // Only non-empty runs between spaces count, so doubled or trailing spaces add nothing. For
    // "GL_A  GL_B " the runs end at 4, 5 and 10; the middle one is empty and the result is 2.
    size_t count = 0;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(' ', at);
        if (end == std::string::npos)
            end = list.size();
        count += end > at ? 1 : 0;
        at = end + 1;
    }
    return count;
}

// Each test is a process of its own under the test command's display (llvmpipe), so each
// start is a first start.
class OpenGLStart : public testing::Test {
protected:
    void SetUp() override
    {
        R_RegisterSettings();
        // Both loggers are set to debug so that the start's detail lines reach the captured text
        // that the tests search.
        Cvar::SetValue("logs.level.glconfig", "debug");
        Cvar::SetValue("logs.level.default", "debug");
    }

    void TearDown() override { GLimp_DestroyWindow(); }
};

TEST_F(OpenGLStart, LlvmpipeIsClassifiedAndItsCapabilitiesReadFromItsOwnList)
{
    // Before the start, as from the command line.
    Cvar::SetValue("r_arb_bindless_texture", "1");
    Cvar::SetValue("r_materialSystem", "1");
    R_RegisterSettings();
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    std::string text = capture.Text();
    EXPECT_TRUE(InOrder(text,
        { "Detected OpenGL hardware vendor: Software rasterizer\n", "Detected OpenGL driver vendor: Mesa\n",
            "Found ", " OpenGL extensions.\n", "OpenGL extensions found: GL_",
            "Detected graphics driver class 'OpenGL 3+'\n", "Detected graphics hardware class 'generic'\n",
            "Initializing OpenGL extensions\n", "...using shading language version 450\n",
            "...using optional extension GL_EXT_gpu_shader4.\n",
            "...missing optional extension GL_ARB_bindless_texture.\n" }));

    const glconfig_t& config = GLimp_Config();
    const glconfig2_t& config2 = GLimp_Config2();
    EXPECT_EQ(config2.driverVendor, GLDriverVendor::Mesa);
    EXPECT_EQ(config2.hardwareVendor, GLHardwareVendor::Software);
    EXPECT_EQ(config.driverType, GLDriverType::OpenGL3);
    EXPECT_EQ(config.hardwareType, GLHardwareType::Generic);
    EXPECT_TRUE(config2.coreProfile);

    // The context is asked for its count directly, which checks both the stored list and the
    // logged number against a source outside the code under test.
    GLint listed = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &listed);
    EXPECT_EQ(CountNames(config2.allExtensions), static_cast<size_t>(listed));
    EXPECT_NE(text.find("Found " + std::to_string(listed) + " OpenGL extensions.\n"), std::string::npos);
    // GLEW, started experimental, says yes to bindless textures; the context's list says no.
    EXPECT_EQ((" " + config2.allExtensions + " ").find(" GL_ARB_bindless_texture "), std::string::npos);
    // Spaces are added around the list and the name so that only a whole name matches, including
    // the first and last in the list, and not the beginning of a longer one.
    EXPECT_EQ((" " + config2.allExtensions + " ").find(" GL_EXT_gpu_shader4 "), std::string::npos);
    EXPECT_NE((" " + config2.allExtensions + " ").find(" GL_EXT_texture_compression_s3tc "), std::string::npos);
    // True although the list was just shown to lack GL_EXT_gpu_shader4: this flag does not depend
    // on the listed name alone.
    EXPECT_TRUE(config2.hasGpuShader4);
    // The settings at the top of the test ask for bindless textures and the material system, yet
    // both must stay off here.
    EXPECT_FALSE(config2.hasBindlessTexture);
    EXPECT_FALSE(config2.hasMaterialSystem);
    EXPECT_FALSE(config2.hasShaderSubgroup);

    EXPECT_EQ(config.textureCompression, 1);
    EXPECT_EQ(config2.glslVersion, 450);
    EXPECT_EQ(config2.maxVertexUniforms, 16384);
    EXPECT_EQ(config2.maxVertexSkinningBones, 256);
    EXPECT_TRUE(config2.hasVertexSkinning);
    EXPECT_EQ(config2.maxRenderbufferSize, 16384);
    EXPECT_EQ(config2.maxColorAttachments, 8);
    EXPECT_FLOAT_EQ(config2.maxTextureAnisotropy, 16.0f);
    // The value in use is lower than the driver's limit of 16, so the two fields must not be
    // confused.
    EXPECT_FLOAT_EQ(config2.textureAnisotropy, 4.0f);
    EXPECT_TRUE(config2.hasTextureAnisotropy);
    EXPECT_TRUE(config2.hasProgramBinary);
    EXPECT_TRUE(config2.hasBufferStorage);
    EXPECT_TRUE(config2.hasUniformBufferObject);
    EXPECT_TRUE(config2.hasTextureGather);
    EXPECT_TRUE(config2.hasInternalFormatQuery2);
    EXPECT_TRUE(config2.hasSync);
    EXPECT_TRUE(config2.hasHalfFloatVertex);
    // Stays 0 in the core profile; the compatibility test below expects a positive value for the
    // same field.
    EXPECT_EQ(config2.maxAluInstructions, 0);

    for (const std::string* list : { &config2.usedExtensions, &config2.missingExtensions }) {
        ASSERT_FALSE(list->empty());
        // Searching backwards from position 0 can match only at the very start, so this rules out
        // a leading space. The next check rules out doubled separators.
        EXPECT_EQ(list->rfind("GL_", 0), 0u) << *list;
        EXPECT_EQ(list->find("  "), std::string::npos) << *list;
    }
    EXPECT_NE(config2.missingExtensions.find("GL_ARB_bindless_texture"), std::string::npos);
}

TEST_F(OpenGLStart, TheDebugCallbackIsRegisteredSynchronousWithBothSettings)
{
    Cvar::SetValue("r_glDebugProfile", "on");
    R_RegisterSettings();
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_NE(capture.Text().find("...using optional extension GL_ARB_debug_output.\n"), std::string::npos);
    void* callback = nullptr;
    glGetPointerv(GL_DEBUG_CALLBACK_FUNCTION, &callback);
    // Comparing the address proves that the engine's own function is installed, not merely that
    // some callback exists.
    EXPECT_EQ(callback, reinterpret_cast<void*>(&GLimp_DebugCallback));
    // In synchronous mode OpenGL runs the callback before the offending call returns, on the same
    // thread, so a stack trace points at that call.
    EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS));
}

// Mesa reads MESA_EXTENSION_OVERRIDE once per process: each case is a child of its own.
class MesaExtensionOverride : public OpenGLStart {
protected:
    void SetUp() override
    {
        // In this style the child runs the test binary afresh up to the tested statement, instead
        // of going on from a fork. Set before the base SetUp, it is in force by the time the test
        // body runs.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        OpenGLStart::SetUp();
    }
};

TEST_F(MesaExtensionOverride, WithoutS3tcTheStartEndsFatally)
{
    // The variable has to be set before the start, and inside the statement so that only the child
    // sees it. Should the start return, the child leaves with code 0 and the expected code 1 is
    // not met.
    EXPECT_EXIT(
        {
            ::setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_texture_compression_s3tc", 1);
            (void)R_InitOpenGL();
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "Missing required extension GL_EXT_texture_compression_s3tc\\.");
}

TEST_F(MesaExtensionOverride, WithoutSyncTheStartRunsInACompatibilityContext)
{
    // A leading minus in the override removes the extension. The conditions are gathered into one
    // bool for the exit, because a failed expectation inside the child would not reach the parent
    // test. The expected pattern is matched against the child's error output.
    EXPECT_EXIT(
        {
            ::setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_sync", 1);
            CvarCapture capture;
            bool started = R_InitOpenGL();
            std::string text = capture.Text();
            const glconfig2_t& config2 = GLimp_Config2();
            bool compatibility = !config2.coreProfile && GLimp_Config().driverType != GLDriverType::OpenGL3;
            bool limits = config2.maxAluInstructions > 0 && config2.maxTexIndirections > 0;
            bool logged = InOrder(text,
                { "Detected graphics driver class 'integrated'", "...using required extension GL_ARB_fragment_program.\n",
                    "...missing optional extension GL_ARB_sync.\n" });
            ExitWithLog(text, started && compatibility && limits && logged && !config2.hasSync);
        },
        testing::ExitedWithCode(0), "Using GL3 Renderer in OpenGL 2\\.x mode");
}

TEST_F(MesaExtensionOverride, WithoutGatherTheFeatureIsMissing)
{
    // Both the flag and the log line are checked: the flag through the exit code, the line through
    // the pattern.
    EXPECT_EXIT(
        {
            ::setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_texture_gather", 1);
            CvarCapture capture;
            bool started = R_InitOpenGL();
            ExitWithLog(capture.Text(), started && !GLimp_Config2().hasTextureGather);
        },
        testing::ExitedWithCode(0), "\\.\\.\\.missing optional extension GL_ARB_texture_gather\\.");
}

} // namespace
