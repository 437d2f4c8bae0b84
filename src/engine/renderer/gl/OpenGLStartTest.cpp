/*
 * Starts the renderer's OpenGL against a real driver and checks what the start leaves behind: the
 * configuration records, the log, the GL state and the state cache. The fixture registers the
 * settings, then a test changes settings, registers again where a value is latched, and calls
 * R_InitOpenGL. Steps of the start can be replaced through Renderer::detail::StartCalls() and ri;
 * the replacements write into vectors and strings at namespace scope, which the tests compare
 * afterwards. Cases that need a different extension list or GL version run in child processes,
 * with Mesa's override variables set before the start. Many expected numbers are llvmpipe's own
 * limits and change with the driver.
 */
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/GfxInfo.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/sys/DriverTypes.h"
#include "engine/sys/DriverVendors.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/RenderThread.h"
#include "engine/sys/GLimpInit.h"
#include "engine/sys/testing/ChildCase.h"

namespace {

// Counts the names in a list separated by spaces. An empty stretch between two spaces adds
// nothing, so "a  b " gives 2: the stretches are "a", an empty one and "b", and the loop ends at
// the size of 5. An empty list gives 0.
size_t CountNames(const std::string& list)
{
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

// The windows the client's input was started for.
std::vector<void*> inputWindows;

// Each test is a process of its own under the test command's display (llvmpipe), so each
// start is a first start.
class OpenGLStart : public testing::Test {
protected:
    // The settings have to be registered before a test changes them and starts GL. Both log levels
    // go down to debug because several tests look for debug lines, such as the one with the number
    // of extensions found. The input start is replaced by a function that notes the window it was
    // given.
    void SetUp() override
    {
        R_RegisterSettings();
        Cvar::SetValue("logs.level.glconfig", "debug");
        Cvar::SetValue("logs.level.default", "debug");
        ri.IN_Init = [](void* window) { inputWindows.push_back(window); };
    }

    // The replaced steps and the vectors outlive a test object, so they are put back here.
    // Otherwise a later test in the same process would start with the fakes of this one.
    void TearDown() override
    {
        GLimp_DestroyWindow();
        Renderer::detail::StartCalls() = {};
        ri = {};
        inputWindows.clear();
    }

    // Sets a legacy setting that the registration latches, and registers again.
    static void SetLatched(const char* name, const char* value)
    {
        // A latched value waits for the next registration, so the second call is what makes it
        // count. Setting the value alone would leave the start with the old one.
        Cvar_Set(name, value);
        R_RegisterSettings();
    }
};

// Asks for bindless textures and the material system on a driver that does not list bindless
// textures, and expects the start to refuse both. The rest pins the classification and the limits
// read from the context.
TEST_F(OpenGLStart, LlvmpipeIsClassifiedAndItsCapabilitiesReadFromItsOwnList)
{
    // Before the start, as from the command line.
    Cvar::SetValue("r_arb_bindless_texture", "1");
    Cvar::SetValue("r_materialSystem", "1");
    // Both requests are made before this registration, so that the start already sees them.
    R_RegisterSettings();
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    std::string text = capture.Text();
    // The strings are looked for in this order and may be parts of lines. "Found " and " OpenGL
    // extensions." stand apart because the number between them depends on the driver; it is
    // compared with GL's own count further down.
    EXPECT_TRUE(LinesInOrder(text,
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

    // GL's own count is the measure: the stored list must hold exactly as many names as the
    // context reports, and the log must give the same number.
    GLint listed = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &listed);
    EXPECT_EQ(CountNames(config2.allExtensions), static_cast<size_t>(listed));
    EXPECT_NE(text.find("Found " + std::to_string(listed) + " OpenGL extensions.\n"), std::string::npos);
    // GLEW, started experimental, says yes to bindless textures; the context's list says no.
    EXPECT_EQ((" " + config2.allExtensions + " ").find(" GL_ARB_bindless_texture "), std::string::npos);
    // The list lacks this name although hasGpuShader4 is expected to be true below, so that
    // feature is not judged by the list alone. The spaces put around the list and the name make
    // the search match whole names, at both ends of the list too.
    EXPECT_EQ((" " + config2.allExtensions + " ").find(" GL_EXT_gpu_shader4 "), std::string::npos);
    EXPECT_NE((" " + config2.allExtensions + " ").find(" GL_EXT_texture_compression_s3tc "), std::string::npos);
    EXPECT_TRUE(config2.hasGpuShader4);
    EXPECT_FALSE(config2.hasBindlessTexture);
    // r_materialSystem was set to 1 above, so false here shows that the request alone does not
    // turn the feature on.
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
    // The driver offers 16 and the start settles on 4 with the settings as registered, so the
    // limit and the value in use are kept apart.
    EXPECT_FLOAT_EQ(config2.textureAnisotropy, 4.0f);
    EXPECT_TRUE(config2.hasTextureAnisotropy);
    EXPECT_TRUE(config2.hasProgramBinary);
    EXPECT_TRUE(config2.hasBufferStorage);
    EXPECT_TRUE(config2.hasUniformBufferObject);
    EXPECT_TRUE(config2.hasTextureGather);
    EXPECT_TRUE(config2.hasInternalFormatQuery2);
    EXPECT_TRUE(config2.hasSync);
    EXPECT_TRUE(config2.hasHalfFloatVertex);
    // The limits of ARB fragment programs stay 0 in this core context. The case without
    // GL_ARB_sync gets a compatibility context and expects them above 0.
    EXPECT_EQ(config2.maxAluInstructions, 0);

    // Both lists must begin with a name and have single spaces between names. A leading space
    // would fail the first check, a doubled one the second.
    for (const std::string* list : { &config2.usedExtensions, &config2.missingExtensions }) {
        ASSERT_FALSE(list->empty());
        EXPECT_EQ(list->rfind("GL_", 0), 0u) << *list;
        EXPECT_EQ(list->find("  "), std::string::npos) << *list;
    }
    EXPECT_NE(config2.missingExtensions.find("GL_ARB_bindless_texture"), std::string::npos);
}

// With the debug profile on, GL itself is asked which callback it holds, so the check does not
// rest on the log line alone. Synchronous output means that GL calls the callback before the GL
// call that caused the message returns.
TEST_F(OpenGLStart, TheDebugCallbackIsRegisteredSynchronousWithBothSettings)
{
    Cvar::SetValue("r_glDebugProfile", "on");
    R_RegisterSettings();
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_NE(capture.Text().find("...using optional extension GL_ARB_debug_output.\n"), std::string::npos);
    void* callback = nullptr;
    glGetPointerv(GL_DEBUG_CALLBACK_FUNCTION, &callback);
    EXPECT_EQ(callback, reinterpret_cast<void*>(&GLimp_DebugCallback));
    EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS));
}

// Mesa reads MESA_EXTENSION_OVERRIDE once per process: each case is a child of its own.
class MesaExtensionOverride : public OpenGLStart {
protected:
    // The threadsafe style runs the test binary again for the child, which then comes to its
    // statement in a fresh process where Mesa has not read the variable yet. The flag has to be
    // set before EXPECT_EXIT is reached.
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        OpenGLStart::SetUp();
    }
};

// The start is expected to end the process itself with code 1. Should it return instead, the child
// leaves with code 0 and the test fails.
TEST_F(MesaExtensionOverride, WithoutS3tcTheStartEndsFatally)
{
    EXPECT_EXIT(
        {
            ::setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_texture_compression_s3tc", 1);
            (void)R_InitOpenGL();
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "Missing required extension GL_EXT_texture_compression_s3tc\\.");
}

// Taking GL_ARB_sync away must lead to a context without the core profile, in which the fragment
// program extension is required and its limits are read. The child folds its checks into one bool
// for ExitWithLog, because a failed EXPECT inside the child would not reach the parent.
TEST_F(MesaExtensionOverride, WithoutSyncTheStartRunsInACompatibilityContext)
{
    EXPECT_EXIT(
        {
            ::setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_sync", 1);
            CvarCapture capture;
            bool started = R_InitOpenGL();
            std::string text = capture.Text();
            const glconfig2_t& config2 = GLimp_Config2();
            bool compatibility = !config2.coreProfile && GLimp_Config().driverType != GLDriverType::OpenGL3;
            bool limits = config2.maxAluInstructions > 0 && config2.maxTexIndirections > 0;
            bool logged = LinesInOrder(text,
                { "Detected graphics driver class 'integrated'", "...using required extension GL_ARB_fragment_program.\n",
                    "...missing optional extension GL_ARB_sync.\n" });
            ExitWithLog(text, started && compatibility && limits && logged && !config2.hasSync);
        },
        testing::ExitedWithCode(0), "Using GL3 Renderer in OpenGL 2\\.x mode");
}

// The start must go on without GL_ARB_texture_gather: the extension is optional, so its absence
// clears hasTextureGather and leaves a line in the log.
TEST_F(MesaExtensionOverride, WithoutGatherTheFeatureIsMissing)
{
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

namespace {

// Uses the real GLimp_Init with a mode number it refuses. The log must show the refusal, then the
// second attempt with mode 3, and the window is measured through SDL instead of through the
// renderer's records.
TEST_F(OpenGLStart, AModeTheDriverRefusesFallsBackOnABordered640x480Window)
{
    SetLatched("r_mode", "25");
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_TRUE(LinesInOrder(capture.Text(),
        { "Invalid mode 25\n", "GLimp: Could not set mode 25\n", "Setting r_mode 25 failed, falling back on r_mode 3\n",
            "...setting mode 3: 640×480\n" }));
    SDL_Window* window = GLimp_Window();
    ASSERT_NE(window, nullptr);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // The fallback ignores the fullscreen setting: the window must be neither fullscreen nor
    // borderless.
    Uint32 flags = SDL_GetWindowFlags(window);
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(flags & SDL_WINDOW_BORDERLESS, 0u);
}

// What a fake GLimp_Init answers, call by call; Ok opens the real window.
std::vector<GLimpResult> answers;
// What the replaced calls did in the running row, as text such as "init 3 fullscreen bordered" or
// "quit". It is cleared before each row.
std::vector<std::string> events;

// Notes the call, then takes the next answer off the front of the queue. Once the queue is empty
// the answer is Ok, and Ok goes through to the real GLimp_Init, whose own result is returned.
// Other answers come back without a window being opened.
GLimpResult AnsweringInit(int mode, bool fullscreen, bool bordered)
{
    events.push_back(Str::Format("init %d %s %s", mode, fullscreen ? "fullscreen" : "windowed",
        bordered ? "bordered" : "borderless"));
    GLimpResult answer = answers.empty() ? GLimpResult::Ok : answers.front();
    if (!answers.empty())
        answers.erase(answers.begin());
    return answer == GLimpResult::Ok ? GLimp_Init(mode, fullscreen, bordered) : answer;
}

// Runs the start against scripted answers and compares the calls it makes. A row gives the mode,
// the answers, the expected result, the expected calls and a log line to look for, or null when no
// line is checked.
TEST_F(OpenGLStart, RestartsAndFailuresOfTheContextStartAreJudgedOnce)
{
    struct Row {
        const char* mode;
        std::vector<GLimpResult> answers;
        bool started;
        std::vector<std::string> events;
        const char* line;
    };
    using R = GLimpResult;
    // Restart stops SDL's video and tries the same mode once more; a second Restart counts as a
    // failure. A failed mode other than 3 is followed by a windowed attempt with mode 3. In the
    // fourth row, mode -2 answers Restart twice, so there is one "quit" between the two attempts,
    // then mode 3 is tried, answers InvalidMode, and the last "quit" ends the start with false.
    // Mode 3 itself has no further fallback, as the first two rows show.
    const Row rows[] = {
        { "3", { R::InvalidMode }, false, { "init 3 fullscreen bordered", "quit" }, nullptr },
        { "3", { R::Restart, R::Restart }, false,
            { "init 3 fullscreen bordered", "quit", "init 3 fullscreen bordered", "quit" }, "...restarting SDL Video\n" },
        { "-2", { R::Restart, R::Ok }, true, { "init -2 fullscreen bordered", "quit", "init -2 fullscreen bordered" },
            "...restarting SDL Video\n" },
        { "-2", { R::Restart, R::Restart, R::InvalidMode }, false,
            { "init -2 fullscreen bordered", "quit", "init -2 fullscreen bordered", "init 3 windowed bordered", "quit" },
            "Setting r_mode -2 failed, falling back on r_mode 3\n" },
        { "5", { R::InvalidMode, R::Ok }, true, { "init 5 fullscreen bordered", "init 3 windowed bordered" },
            "Setting r_mode 5 failed, falling back on r_mode 3\n" },
    };
    auto& calls = Renderer::detail::StartCalls();
    calls.glimpInit = AnsweringInit;
    // The replacement has to stop SDL's video itself, since it stands in for the step that does
    // so. The next attempt then begins with the video off, as in a real restart.
    calls.quitVideo = [] {
        events.push_back("quit");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("r_mode ") + row.mode + ", " + std::to_string(row.answers.size()) + " answers");
        SetLatched("r_mode", row.mode);
        // The row's answers are copied because AnsweringInit erases them as it goes, while the
        // rows are const.
        answers = row.answers;
        events.clear();
        CvarCapture capture;
        EXPECT_EQ(R_InitOpenGL(), row.started);
        EXPECT_EQ(events, row.events);
        if (row.line) {
            EXPECT_NE(capture.Text().find(row.line), std::string::npos) << capture.Text();
        }
        // A window must exist exactly when the start reported success.
        EXPECT_EQ(GLimp_Window() != nullptr, row.started);
        // Without this the next row would find the window and take the short path for a kept
        // window, which makes no call to GLimp_Init.
        GLimp_DestroyWindow();
    }
}

// Names of the steps in the order they ran, filled by the replacements that RecordSteps installs.
std::vector<std::string> order;
// The three Mesa variables and whether SDL's video ran, when GLimp_Init was called.
std::string environmentAtInit;
// Counts calls of the replaced setEnv, so that a start which leaves the environment alone can be
// told from one that writes the same values again.
int environmentWrites = 0;

// Gives a readable word for a variable that is not set, because getenv returns null then and null
// must not reach the string formatting.
const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

// Wraps the steps of the start so that they note their name and then do the real work. The two
// GLSL steps are noted but not run, so a start after this call builds no programs. The records are
// cleared at the end, which lets a test call this again before a second start.
void RecordSteps()
{
    auto& calls = Renderer::detail::StartCalls();
    calls.setEnv = [](const char* name, const char* value) {
        ++environmentWrites;
        order.push_back(std::string("setenv ") + name);
        return ::setenv(name, value, 1);
    };
    calls.glimpInit = [](int mode, bool fullscreen, bool bordered) {
        // The snapshot is taken before the real GLimp_Init runs, because the variables have to be
        // in place by then for Mesa to see them when the context is made. It also shows whether
        // SDL's video was already running.
        environmentAtInit = Str::Format("%s %s %s video %s", Env("force_s3tc_enable"), Env("fragment_shader"),
            Env("stub_occlusion_query"), SDL_WasInit(SDL_INIT_VIDEO) ? "on" : "off");
        order.push_back("GLimp_Init");
        return GLimp_Init(mode, fullscreen, bordered);
    };
    calls.detectVendors = [] {
        order.push_back("GL_DetectVendors");
        GL_DetectVendors();
    };
    calls.readExtensionList = [] {
        order.push_back("extension list");
        GLimp_ReadExtensionList();
    };
    calls.setDriverTypes = [] {
        order.push_back("driver types");
        GLimp_SetDriverTypes();
    };
    calls.initExtensions = [] {
        order.push_back("GLimp_InitExtensions");
        GLimp_InitExtensions();
    };
    // Noted without being run: these tests look at the place of the programs in the order, not at
    // the programs.
    calls.initGPUShaders = [] { order.push_back("GLSL_InitGPUShaders"); };
    calls.shutdownGPUShaders = [] { order.push_back("GLSL_ShutdownGPUShaders"); };
    calls.spawnRenderThread = [] {
        order.push_back("GLimp_SpawnRenderThread");
        GLimp_SpawnRenderThread();
    };
    calls.setDefaultState = [] {
        order.push_back("GL_SetDefaultState");
        GL_SetDefaultState();
    };
    ri.IN_Init = [](void* window) {
        order.push_back("IN_Init");
        inputWindows.push_back(window);
    };
    order.clear();
    inputWindows.clear();
    environmentWrites = 0;
}

// Follows one complete first start, then a second one after the window and SDL's video are gone.
// The variables are removed beforehand, since values inherited from the shell could make the start
// skip its writes.
TEST_F(OpenGLStart, TheFirstStartRunsItsStepsInOrder)
{
    for (const char* name : { "force_s3tc_enable", "fragment_shader", "stub_occlusion_query" })
        ::unsetenv(name);
    RecordSteps();
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    // The order carries dependencies: the environment is written before the context exists, the
    // vendors and the extension list are read before the driver types are set, and the extensions
    // are initialized after that. The default state comes last.
    EXPECT_EQ(order,
        (std::vector<std::string> { "setenv force_s3tc_enable", "setenv fragment_shader",
            "setenv stub_occlusion_query", "GLimp_Init", "GL_DetectVendors", "extension list", "driver types",
            "GLimp_InitExtensions", "IN_Init", "GLSL_InitGPUShaders", "GLimp_SpawnRenderThread",
            "GL_SetDefaultState" }));
    EXPECT_EQ(environmentAtInit, "true true true video off");
    EXPECT_TRUE(LinesInOrder(capture.Text(),
        { "OpenGL version: ", "Detected OpenGL driver vendor: Mesa\n", "Found ", " OpenGL extensions.\n",
            "OpenGL extensions found: GL_", "Detected graphics driver class 'OpenGL 3+'\n",
            "Initializing OpenGL extensions\n" }));
    EXPECT_NE(capture.Text().find("^5Debug: Found "), std::string::npos) << capture.Text();

    ASSERT_EQ(inputWindows.size(), 1u);
    EXPECT_EQ(inputWindows[0], GLimp_Window());
    // The vertex array bound after the start must be the default one, and not 0, since a core
    // context cannot draw with vertex array 0.
    GLint vertexArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    EXPECT_NE(R_DefaultVertexArray(), 0u);
    EXPECT_EQ(static_cast<GLuint>(vertexArray), R_DefaultVertexArray());
    // The step is 16 pixels as a share of the window: 16 / 1280 = 0.0125 across and 16 / 1024 =
    // 0.015625 down.
    EXPECT_FLOAT_EQ(R_TileStep()[0], 16.0f / 1280.0f);
    EXPECT_FLOAT_EQ(R_TileStep()[1], 16.0f / 1024.0f);
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    EXPECT_GT(units, 0);
    EXPECT_EQ(GLimp_Config2().maxTextureUnits, units);
    EXPECT_EQ(GLimp_Config().maxTextureSize, 16384);
    EXPECT_FALSE(GLimp_Config().smpActive);

    // After the start these switches must exist, be on and be latched. Latched means that a change
    // made while the window is open waits for a later first start.
    for (const char* name : { "workaround.glDriver.amd.adrenalin.disableBindlessTexture",
             "workaround.glDriver.amd.oglp.disableBindlessTexture", "workaround.glDriver.mesa.ati.rv300.disableRgba16Blend",
             "workaround.glDriver.mesa.ati.rv300.useFloatVertex", "workaround.glDriver.mesa.ati.rv600.disableHyperZ",
             "workaround.glDriver.mesa.broadcom.vc4.useFloatVertex", "workaround.glDriver.mesa.forceS3tc",
             "workaround.glDriver.mesa.intel.gma3.forceFragmentShader",
             "workaround.glDriver.mesa.intel.gma3.stubOcclusionQuery", "workaround.glDriver.mesa.v241.disableBindlessTexture",
             "workaround.glDriver.nvidia.v340.disableTextureGather", "workaround.glExtension.missingArbFbo.useExtFbo",
             "workaround.glHardware.intel.useFirstProvokinVertex" }) {
        SCOPED_TRACE(name);
        Cvar::CvarRecord record;
        ASSERT_TRUE(Cvar::FindCvar(name, record));
        EXPECT_NE(record.flags & Cvar::Latched, 0u);
        EXPECT_EQ(record.value, "on");
    }
    EXPECT_TRUE(Cmd::CommandExists("minimize"));

    // A later first start, after the window went with SDL's video: the variables already
    // say "true", so nothing writes the environment while other threads may read it.
    GLimp_DestroyWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_TRUE(Cmd::CommandExists("minimize"));
    // Installs the recorders again mainly to clear the order and the count of writes left by the
    // first start.
    RecordSteps();
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_EQ(environmentWrites, 0);
    // With no setenv ahead of it, the context start is now the first step.
    EXPECT_EQ(order.front(), "GLimp_Init");
    EXPECT_EQ(inputWindows.back(), GLimp_Window());
}

// Two of the three switches are off, so one variable is written and the other two remain unset.
// This shows that each variable follows its own switch.
TEST_F(OpenGLStart, TheMesaVariablesAreLeftAloneWhileTheirSwitchesAreOff)
{
    for (const char* name : { "force_s3tc_enable", "fragment_shader", "stub_occlusion_query" })
        ::unsetenv(name);
    Cvar::SetValue("workaround.glDriver.mesa.forceS3tc", "off");
    Cvar::SetValue("workaround.glDriver.mesa.intel.gma3.stubOcclusionQuery", "off");
    RecordSteps();
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_EQ(environmentAtInit, "(unset) true (unset) video off");
    EXPECT_EQ(environmentWrites, 1);
}

// A start with the window kept must leave the window, context, input and extension lists alone.
// The first start runs without recorders; they are installed afterwards, so the order holds the
// second start's steps alone.
TEST_F(OpenGLStart, AStartThatFindsTheWindowOnlyRebuildsTheProgramsAndTheDefaultState)
{
    ASSERT_TRUE(R_InitOpenGL());
    SDL_Window* window = GLimp_Window();
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    // Kept as a copy, since GLimp_Config2 gives access to the live record and comparing that with
    // itself would prove nothing.
    glconfig2_t before = GLimp_Config2();
    Cvar::SetValue("workaround.glDriver.mesa.forceS3tc", "off");
    // A clear color unlike the default of 0, so that the check at the end can tell whether the
    // default state was really set again.
    GL_SetClearColor(0.5f, 0.5f, 0.5f);
    RecordSteps();
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_EQ(order, (std::vector<std::string> { "GLSL_ShutdownGPUShaders", "GLSL_InitGPUShaders", "GL_SetDefaultState" }));
    EXPECT_EQ(GLimp_Window(), window);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
    EXPECT_TRUE(inputWindows.empty());
    EXPECT_EQ(GLimp_Config2().allExtensions, before.allExtensions);
    EXPECT_EQ(GLimp_Config2().usedExtensions, before.usedExtensions);
    EXPECT_EQ(capture.Text().find("Initializing OpenGL"), std::string::npos) << capture.Text();
    // The switch waits for the next first start.
    EXPECT_EQ(Cvar::GetValue("workaround.glDriver.mesa.forceS3tc"), "on");
    GLfloat clear[4] {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
}

// Compares the default state in GL with the renderer's cache of it. Both have to agree, because a
// cache that skips calls it believes unnecessary would otherwise leave GL in the wrong state.
TEST_F(OpenGLStart, TheDefaultStateIsWhatGLReports)
{
    ASSERT_TRUE(R_InitOpenGL());
    // Begins at -1 so that a query which writes nothing does not pass for a plausible value such
    // as 0.
    auto integer = [](GLenum name) {
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    };
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glState.faceCulling, CT_TWO_SIDED);
    GLfloat attribute[4] {};
    // GL's own initial value for a generic attribute is (0, 0, 0, 1), so four ones prove that the
    // default state set attribute 3.
    glGetVertexAttribfv(3, GL_CURRENT_VERTEX_ATTRIB, attribute);
    EXPECT_EQ(std::vector<GLfloat>(attribute, attribute + 4), (std::vector<GLfloat> { 1, 1, 1, 1 }));
    EXPECT_EQ(glState.currenttextures.size(), static_cast<size_t>(GLimp_Config2().maxTextureUnits));
    // The last unit is the one left active. With 32 units, for example, that is GL_TEXTURE0 + 31.
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0) + GLimp_Config2().maxTextureUnits - 1);
    EXPECT_EQ(GL_CurrentTextureMode(), "GL_LINEAR_MIPMAP_LINEAR");
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean mask[4] {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    GLfloat clear[4] { -1, -1, -1, -1 };
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<GLfloat>(clear, clear + 4), (std::vector<GLfloat> { 0, 0, 0, 1 }));
    GLfloat depth = -1;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_EQ(integer(GL_STENCIL_CLEAR_VALUE), 0);
    EXPECT_EQ(integer(GL_DRAW_BUFFER), GL_BACK);
    // Room for two values, because a compatibility context answers with the front and the back
    // mode. The first one is checked.
    GLint polygon[2] { -1, -1 };
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    EXPECT_EQ(polygon[0], GL_FILL);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), 0);
    GLint enabled = 0;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
    // The cache starts with no attribute bits set, even though GL reports array 0 as enabled just
    // above.
    EXPECT_EQ(glState.vertexAttribsState, 0u);
    EXPECT_EQ(glState.vertexAttribPointersSet, 0u);
    EXPECT_EQ(glState.glStateBits, GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE);
    EXPECT_EQ(glState.stackIndex, 0);
    // The first entry of each stack must be the identity. In a 4×4 matrix stored as 16 floats the
    // diagonal lies at 0, 5, 10 and 15, which are the indices divisible by 5.
    for (const auto* stack : { glState.modelViewMatrix, glState.projectionMatrix, glState.modelViewProjectionMatrix }) {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(stack[0][i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The marker goes to GL as a debug message and returns through the debug callback into the log, so
// this needs the debug profile and r_logFile together. Both are set before the registration and
// the start.
TEST_F(OpenGLStart, WithLogFileTheDefaultStateMarkerReachesTheDebugCallback)
{
    Cvar::SetValue("r_glDebugProfile", "on");
    Cvar_Set("r_logFile", "1");
    R_RegisterSettings();
    Cvar::SetValue("r_glDebugMode", "7");
    CvarCapture capture;
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_NE(capture.Text().find("DEBUG_TYPE_OTHER: severity: med msg: --- GL_SetDefaultState ---\n"), std::string::npos)
        << capture.Text();
}

const char* const kGreen = "^x0f0";
const char* const kYellow = "^xff0";
const char* const kRed = "^xf00";

// Builds a whole colored line with its line break, so a match also proves that nothing follows the
// text. Lines that go on with a driver's list are put together by hand in the tests instead.
std::string Colored(const char* color, const std::string& text)
{
    return color + text + "\n";
}

// Runs the command after a normal start and checks its lines in order. Parts that vary with the
// Mesa build, such as the end of the renderer name, are left out of the expected strings.
TEST_F(OpenGLStart, GfxinfoPrintsWhatTheStartFound)
{
    ASSERT_TRUE(R_InitOpenGL());
    std::string text = CapturedLog([] { R_GfxInfoCmd(); });
    EXPECT_TRUE(LinesInOrder(text,
        { Colored(kGreen, "OpenGL hardware vendor: Software rasterizer"), Colored(kGreen, "OpenGL driver vendor: Mesa"),
            "GL_VENDOR: Mesa/X.org\n", "GL_RENDERER: llvmpipe (", "GL_VERSION: 4.5 (Core Profile) Mesa ",
            "^5Debug: GL_EXTENSIONS: GL_", "GL_MAX_TEXTURE_SIZE: 16384\n", "GL_SHADING_LANGUAGE_VERSION: 4.50\n",
            "GL_MAX_VERTEX_UNIFORM_COMPONENTS 16384\n", "GL_MAX_VERTEX_ATTRIBS ", "GL_MAX_DRAW_BUFFERS: ",
            "GL_TEXTURE_MAX_ANISOTROPY_EXT: 16.000000\n", "GL_MAX_RENDERBUFFER_SIZE: 16384\n",
            "GL_MAX_COLOR_ATTACHMENTS: 8\n", "PIXELFORMAT: color(24-bits)\n", "MODE: -2, 1280 x 1024 fullscreen\n",
            "Using OpenGL version 4.5, requested: 3.2\n", Colored(kGreen, "Using OpenGL 3.x context."),
            Colored(kGreen, "Using an OpenGL core profile."), "OpenGL 3.x context is not forward compatible.\n",
            std::string(kGreen) + "Using OpenGL extensions: GL_", std::string(kRed) + "Missing OpenGL extensions: ",
            "GL_ARB_bindless_texture", Colored(kGreen, "Using half-float vertex format."),
            Colored(kGreen, "Using S3TC (DXTC) texture compression."),
            Colored(kGreen, "Using GPU vertex skinning with max 256 bones in a single pass, models are hardware accelerated."),
            Colored(kGreen, "Using GL_RGBA16 with GL_FRAMEBUFFER_BLEND."), "^5Debug: texturemode: GL_LINEAR_MIPMAP_LINEAR\n",
            "^5Debug: picmip: 0\n", "^5Debug: imageMaxDimension: 0\n", "^5Debug: ignoreMaterialMinDimension: 0\n",
            "^5Debug: ignoreMaterialMaxDimension: 0\n",
            "^5Debug: replaceMaterialMinDimensionIfPresentWithMaxDimension: 0\n" }));
    // The fragment program limits and the line on dual processors must stay out here: the context
    // is a core one.
    EXPECT_EQ(text.find("GL_MAX_PROGRAM_NATIVE"), std::string::npos) << text;
    EXPECT_EQ(text.find("dual processor"), std::string::npos) << text;

    // No new start lies between the two outputs, so the word "windowed" shows that the command
    // reads the setting when it runs.
    r_fullscreen.Set(false);
    EXPECT_NE(CapturedLog([] { R_GfxInfoCmd(); }).find("MODE: -2, 1280 x 1024 windowed\n"), std::string::npos);
}

// Replaces the vendor detection so that both vendors stay unknown, a state the display's own
// driver would not give. The start must still succeed, and the command prints both lines in
// yellow.
TEST_F(OpenGLStart, GfxinfoShowsAnUnknownDriverInYellow)
{
    Renderer::detail::StartCalls().detectVendors = [] {
        GLimp_Config2().driverVendor = GLDriverVendor::Unknown;
        GLimp_Config2().hardwareVendor = GLHardwareVendor::Unknown;
    };
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_TRUE(LinesInOrder(CapturedLog([] { R_GfxInfoCmd(); }),
        { Colored(kYellow, "OpenGL hardware vendor: Unknown"), Colored(kYellow, "OpenGL driver vendor: Unknown") }));
}

// The extended validation is latched and has to be set before the start, since that is when the
// highest context version is found. The command then adds it to the version line.
TEST_F(OpenGLStart, GfxinfoWithExtendedValidationShowsTheHighestContext)
{
    SetLatched("r_glExtendedValidation", "1");
    ASSERT_TRUE(R_InitOpenGL());
    EXPECT_NE(CapturedLog([] { R_GfxInfoCmd(); }).find("Using OpenGL version 4.5, requested: 3.2, highest: 4.5\n"),
        std::string::npos);
}

// Mesa is made to report OpenGL 2.1 with GLSL 1.20, so the start has to settle for a 2.x context.
// The command must then print the fragment program limits and the red line, and no line about a
// 3.x context.
TEST_F(MesaExtensionOverride, GfxinfoInAnOpenGL21ContextShowsTheFragmentProgramLimits)
{
    EXPECT_EXIT(
        {
            ::setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
            ::setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
            bool started = R_InitOpenGL();
            std::string text = CapturedLog([] { R_GfxInfoCmd(); });
            bool shown = LinesInOrder(text,
                { "GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB: ", "GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB: ",
                    Colored(kRed, "Using OpenGL 2.x context.") });
            ExitWithLog(text, started && shown && text.find("Using OpenGL 3.x") == std::string::npos);
        },
        testing::ExitedWithCode(0), "GL_SHADING_LANGUAGE_VERSION: 1\\.20");
}

} // namespace
