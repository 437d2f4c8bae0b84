/*
 * Exercises the start of OpenGL video against a live X display and Mesa's software renderer: which
 * context is tried, which one is kept, what is logged and what remains after a failure. A fixture
 * registers the settings, a test changes settings, environment variables or entries of the
 * replaceable SDL and GL call tables, then calls GLimp_Init or GLimp_SetMode and compares the
 * result code, the captured log, the config records and the window. GLimp_SetMode relies on SDL
 * video already being up and on the validation an earlier start left in the process. Cases that
 * end the process or need a fresh Mesa run in child processes. The last tests send GL debug
 * messages through a debug context.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/sys/GLimpInit.h"
#include "engine/sys/WindowSettings.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/detail/GLCalls.h"
#include "engine/sys/detail/SdlCalls.h"
#include "engine/sys/testing/ChildCase.h"
#include "engine/sys/testing/FakeGLDriver.h"
#include "engine/sys/testing/XWindowTree.h"

// Last: it brings Xlib and its macros (None, Status, ...), which other headers clash with.
#include <SDL_syswm.h>

namespace {

// Each test runs in a process of its own, so each starts with nothing validated: the
// settings the start reads are registered here as the renderer would.
class ContextNegotiation : public testing::Test {
protected:
    // Registers the settings with neutral values, so that a test states just the ones it departs
    // from. This must come before GLimp_Init, which reads them.
    void SetUp() override
    {
        // Starts empty because the start itself writes the chosen driver here; the default test
        // expects to read "x11" afterwards.
        Cvar_Get("r_sdlDriver", "", Cvar::ReadOnly);
        for (const char* name : { "r_allowResize", "r_centerWindow", "r_displayIndex", "r_glAllowSoftware" })
            Cvar_Get(name, "0", 0);
        Cvar_Get("r_drawBuffer", "GL_BACK", 0);
        // The size starts as 1600x1024, which differs from the 1280x1024 desktop, so the default
        // test can tell that the start has written the real size back.
        Cvar_Get("r_customwidth", "1600", Cvar::LegacyLatch);
        Cvar_Get("r_customheight", "1024", Cvar::LegacyLatch);
        // Unlatched, so that a test's value holds at once.
        for (const char* name : { "r_glMajorVersion", "r_glMinorVersion", "r_glProfile" })
            Cvar_Get(name, "", 0);
        for (const char* name : { "r_glExtendedValidation", "r_colorbits" })
            Cvar_Get(name, "0", 0);
        // The compared texts include lines of low severity, so the logger is opened down to debug
        // before a capture begins.
        Cvar::SetValue("logs.level.glconfig", "debug");
    }

    // The window goes first, then both call tables return to their defaults by assignment of a
    // fresh table, which drops whatever replacements the test body made.
    void TearDown() override
    {
        GLimp_DestroyWindow();
        GLimp::detail::Sdl() = {};
        GLimp::detail::GL() = {};
    }
};

// Stands in for SDL's context creation. It sets an SDL error as the real call would, because the
// start logs that text after "SDL_GL_CreateContext failed:", and the null result marks the
// failure.
SDL_GLContext RefuseContext(SDL_Window*)
{
    SDL_SetError("no context for this test");
    return nullptr;
}

// The same for window creation, so a start can fail one step earlier, before a context is asked
// for.
SDL_Window* RefuseWindow(const char*, int, int, int, int, Uint32)
{
    SDL_SetError("no window for this test");
    return nullptr;
}

// Covers the plain start with no forcing setting. The capture is opened before GLimp_Init, since
// it has to hold the lines from SDL_Init onwards, and the log is then checked against the config
// records filled by the same start.
TEST_F(ContextNegotiation, TheDefaultStartValidatesStopCandidatesAndUsesThePreferredContext)
{
    CvarCapture capture;
    ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok) << capture.Text();
    std::string text = capture.Text();
    SDL_version version {};
    SDL_GetVersion(&version);
    // The lines have to appear in this order, though others may stand between them. The figures
    // belong to the test display and driver: 1280 / 1024 gives the aspect 1.250, and mode -2 takes
    // the desktop's size. A request for 3.2 core yields 4.5 because a driver may answer with a
    // later compatible version, which is logged and accepted.
    EXPECT_TRUE(LinesInOrder(text,
        { "SDL_Init( SDL_INIT_VIDEO )... ",
            "Using SDL version " + std::to_string(version.major) + "." + std::to_string(version.minor) + "."
                + std::to_string(version.patch),
            "SDL using driver \"x11\"", "Using OpenGL ABI \"LEGACY\"", "Initializing OpenGL display",
            "Using GLEW version 2.", "Display aspect: 1.250", "Display resolution: 1280x1024",
            "...setting mode -2: 1280×1024", "Validating best OpenGL context.",
            "Using preferred context - 24-bit OpenGL 3.2 core", "Provided OpenGL context uses core profile.",
            "Provided OpenGL context uses 24-bit channel depth.",
            "Provided OpenGL core context is not forward compatible.", "OpenGL vendor: Mesa/X.org",
            "OpenGL renderer: llvmpipe (", "OpenGL version: 4.5 (Core Profile) Mesa ",
            "Provided OpenGL 4.5 is not the same as requested 3.2 version",
            "Using GL3 Renderer in OpenGL 3.x mode..." }));
    // Only stop candidates are tried, and the first of them works.
    EXPECT_EQ(text.find("Invalid context"), std::string::npos) << text;
    // Without r_glExtendedValidation the start does not look for the highest version, so neither
    // 4.6 nor a highest context may be mentioned.
    EXPECT_EQ(text.find("OpenGL 4.6"), std::string::npos) << text;
    EXPECT_EQ(text.find("Highest available context"), std::string::npos) << text;
    EXPECT_STREQ(Cvar_VariableString("r_sdlDriver"), "x11");

    const glconfig_t& config = GLimp_Config();
    EXPECT_STREQ(config.vendorText, "Mesa/X.org");
    EXPECT_EQ(std::string(config.rendererText).rfind("llvmpipe (", 0), 0u) << config.rendererText;
    EXPECT_NE(config.rendererText[std::strlen(config.rendererText) - 1], '\n');
    EXPECT_EQ(std::string(config.versionText).rfind("4.5 (Core Profile) Mesa ", 0), 0u) << config.versionText;
    EXPECT_EQ(config.colorBits, 24);
    EXPECT_EQ(config.driverType, GLDriverType::OpenGL3);
    EXPECT_EQ(config.displayIndex, 0);
    EXPECT_FLOAT_EQ(config.displayAspect, 1.25f);
    EXPECT_EQ(config.displayWidth, 1280);
    EXPECT_EQ(config.displayHeight, 1024);
    EXPECT_EQ(config.vidWidth, 1280);
    EXPECT_EQ(config.vidHeight, 1024);

    const glconfig2_t& config2 = GLimp_Config2();
    // Zero means that no highest version was searched for. The requested version, 3.2, is kept
    // apart from the provided one, 4.5, and the two need not agree.
    EXPECT_EQ(config2.highestMajor, 0);
    EXPECT_EQ(config2.highestMinor, 0);
    EXPECT_EQ(config2.requestedMajor, 3);
    EXPECT_EQ(config2.requestedMinor, 2);
    EXPECT_EQ(config2.providedMajor, 4);
    EXPECT_EQ(config2.providedMinor, 5);
    EXPECT_TRUE(config2.coreProfile);
    EXPECT_FALSE(config2.forwardCompatible);

    // The start writes the custom size although these settings are latched. It has to leave the
    // latch flag in place, or later changes by a user would take effect at once.
    for (const char* name : { "r_customwidth", "r_customheight" }) {
        SCOPED_TRACE(name);
        const Cvar::CvarRecord* size = Cvar::FindCvar(name);
        ASSERT_NE(size, nullptr);
        EXPECT_NE(size->flags & Cvar::LegacyLatch, 0u);
    }
    EXPECT_STREQ(Cvar_VariableString("r_customwidth"), "1280");
    EXPECT_STREQ(Cvar_VariableString("r_customheight"), "1024");
    EXPECT_NE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_SHOWN, 0u);
}

// With extended validation the search goes down from the newest version until one works, and the
// result is remembered for the life of the process. The preferred context remains 3.2 core even
// though 4.5 is available: the highest version is recorded, not used.
TEST_F(ContextNegotiation, ExtendedValidationFindsTheHighestContextOnceAndKeepsTheBest)
{
    Cvar_Set("r_glExtendedValidation", "1");
    {
        CvarCapture capture;
        ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok) << capture.Text();
        EXPECT_TRUE(LinesInOrder(capture.Text(),
            { "Validating best OpenGL context.", "Highest available context: 24-bit OpenGL 4.5 core",
                "Using preferred context - 24-bit OpenGL 3.2 core" }));
        // 4.6 is refused, 4.5 works, and from there on only stop candidates are tried.
        EXPECT_NE(capture.Text().find("Invalid context: 24-bit OpenGL 4.6 core"), std::string::npos)
            << capture.Text();
        // 4.5 has worked, so 4.4 must not be tried; a mention of it would mean that the search
        // went on past its first success.
        EXPECT_EQ(capture.Text().find("4.4 core"), std::string::npos) << capture.Text();
    }
    EXPECT_EQ(GLimp_Config2().highestMajor, 4);
    EXPECT_EQ(GLimp_Config2().highestMinor, 5);
    EXPECT_EQ(GLimp_Config2().requestedMajor, 3);
    EXPECT_EQ(GLimp_Config2().requestedMinor, 2);

    // A second mode change in the same process has to reuse the stored result. It reports the
    // previously validated context and does not log "Validating" again, which spares the user the
    // series of trial contexts.
    CvarCapture capture;
    ASSERT_EQ(GLimp_SetMode(-2, false, true), GLimpResult::Ok) << capture.Text();
    EXPECT_EQ(capture.Text().find("Validating"), std::string::npos) << capture.Text();
    EXPECT_TRUE(LinesInOrder(capture.Text(),
        { "Previously best validated context: 24-bit OpenGL 4.5 core",
            "Highest available context: 24-bit OpenGL 4.5 core", "Using preferred context - 24-bit OpenGL 3.2 core" }));
}

// The first start does the validation, so the rows below test just how settings turn into a
// request. They run in one process, one after another, and therefore set all four settings anew
// instead of relying on the previous row.
TEST_F(ContextNegotiation, ForcingSettingsShapeTheRequestedContext)
{
    ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
    // One combination of settings with the mode asked for, the result expected and the log lines
    // that must appear in order.
    struct Row {
        const char* profile;
        const char* major;
        const char* minor;
        const char* colorBits;
        int mode;
        GLimpResult result;
        std::vector<std::string> lines;
    };
    // A version that does not exist in the supported range is moved, not refused: 2.0 becomes 2.1
    // and counts as forced, while 1.5 becomes 3.2 and so ends at the preferred context. 3.1 is
    // asked for as compatibility because core profiles begin with 3.2. The profile name is matched
    // without regard to case. A colour depth of 16 is a request; the driver's 24 bits are logged
    // as a difference and the start still succeeds. Modes 20 and -3 lie outside the accepted
    // modes.
    const Row rows[] = {
        { "compat", "", "", "0", -2, GLimpResult::Ok,
            { "Compatibility profile is forced by r_glProfile",
                "Using custom context - 24-bit OpenGL 3.2 compatibility",
                "Provided OpenGL context uses compatibility profile." } },
        { "COMPAT", "", "", "0", 3, GLimpResult::Ok,
            { "...setting mode 3: 640×480", "Compatibility profile is forced by r_glProfile",
                "Using custom context - 24-bit OpenGL 3.2 compatibility" } },
        { "", "2", "0", "0", -2, GLimpResult::Ok,
            { "OpenGL 2.0 is not supported, trying 2.1 instead",
                "GL version 2.1 is forced by r_glMajorVersion and r_glMinorVersion",
                "Using custom context - 24-bit OpenGL 2.1 compatibility" } },
        { "", "1", "5", "0", -2, GLimpResult::Ok,
            { "OpenGL 1.5 is not supported, trying 3.2 instead", "Using preferred context - 24-bit OpenGL 3.2 core" } },
        { "", "3", "1", "0", -2, GLimpResult::Ok,
            { "GL version 3.1 is forced by r_glMajorVersion and r_glMinorVersion",
                "Using custom context - 24-bit OpenGL 3.1 compatibility" } },
        { "", "", "", "16", -2, GLimpResult::Ok,
            { "Color framebuffer bitness 16 is forced by r_colorbits", "Using custom context - 16-bit OpenGL 3.2 core",
                "Provided OpenGL 24-bit channel depth is not the same as requested 16-bit depth." } },
        { "", "", "", "0", 20, GLimpResult::InvalidMode, { "Invalid mode 20" } },
        { "", "", "", "0", -3, GLimpResult::InvalidMode, { "Invalid mode -3" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "profile " << row.profile << " version " << row.major << "." << row.minor
                                        << " colorbits " << row.colorBits << " mode " << row.mode);
        Cvar_Set("r_glProfile", row.profile);
        Cvar_Set("r_glMajorVersion", row.major);
        Cvar_Set("r_glMinorVersion", row.minor);
        Cvar_Set("r_colorbits", row.colorBits);
        // Kept for the invalid modes: they have to be refused before the window is touched, so the
        // same pointer must remain and the log must not speak of a window.
        SDL_Window* before = GLimp_Window();
        CvarCapture capture;
        EXPECT_EQ(GLimp_SetMode(row.mode, false, true), row.result) << capture.Text();
        EXPECT_TRUE(LinesInOrder(capture.Text(), row.lines));
        // The validation of the first start must serve these changes too, even when a setting
        // forces another context.
        EXPECT_EQ(capture.Text().find("Validating"), std::string::npos) << capture.Text();
        if (row.result == GLimpResult::InvalidMode) {
            EXPECT_EQ(GLimp_Window(), before);
            EXPECT_EQ(capture.Text().find("window"), std::string::npos) << capture.Text();
        }
    }
}

// The X windows this process made, as the X tree names them: other tests of the same run
// show windows of the same title on the same display.
std::vector<std::string>& MadeWindows()
{
    // Ids are added and not taken out again, so a window that has been destroyed stays on the list
    // and its absence from the X tree can be checked later.
    static std::vector<std::string> ids;
    return ids;
}

// Creates the window through SDL itself and notes its X id, so it can replace the table's
// createWindow without changing what the start sees. A failed creation is passed on as null and
// nothing is noted.
SDL_Window* RecordWindow(const char* title, int x, int y, int width, int height, Uint32 flags)
{
    SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags);
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo looks at this version to learn the layout of the caller's structure, so
    // it must be filled in before the call.
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        char id[32];
        // The id is written as the tree prints it, with the blank that follows it. Without the
        // blank, "0x400001" would also be found inside a longer id such as "0x4000012".
        std::snprintf(id, sizeof(id), "0x%lx ", static_cast<unsigned long>(info.info.x11.window));
        MadeWindows().push_back(id);
    }
    return window;
}

// Whether the X server still shows a window that this process made (through RecordWindow).
bool XTreeShowsOurWindow()
{
    std::optional<std::string> text = SysTest::XWindowTree();
    // With no tree to read, or no window recorded, there is no evidence that a window is gone.
    // Answering true makes the checks for a vanished window fail instead of passing unproved.
    if (!text || MadeWindows().empty())
        return true;
    for (const std::string& id : MadeWindows()) {
        if (text->find(id) != std::string::npos)
            return true;
    }
    // Reached when the tree was read and none of the recorded ids occurs in it.
    return false;
}

// Mesa reads its overrides once per process, so each case runs in a child of its own with
// the environment set before anything of GL starts; the child prints what it logged.
class MesaLevers : public ContextNegotiation {
protected:
    void SetUp() override
    {
        // In this style the child executes the test binary again and runs this test from its
        // beginning up to the EXPECT_EXIT, instead of continuing from a fork. It thus starts
        // without threads or GL state from the parent, and SetUp runs in the child as well.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ContextNegotiation::SetUp();
    }
};

// GLimp_Init ends the process with code 1 when the best context is too old. The _Exit(0) after it
// makes a start that returns show up as the wrong exit code.
TEST_F(MesaLevers, OnlyOpenGL20IsTooOldAndFatal)
{
    EXPECT_EXIT(
        {
            ::setenv("MESA_GL_VERSION_OVERRIDE", "2.0", 1);
            (void)GLimp_Init(-2, false, true);
            std::_Exit(0);
        },
        testing::ExitedWithCode(1),
        "OpenGL 2\\.0 is too old\\.\n\nYou need a graphic card with drivers supporting\nat least OpenGL 3\\.2 or "
        "OpenGL 2\\.1 with\nARB_half_float_vertex and EXT_framebuffer_object\\.");
}

// Calls GLimp_SetMode directly, which returns OpenGLTooOld where GLimp_Init would end the process,
// so the child can still look at what is left.
TEST_F(MesaLevers, ATooOldContextLeavesNoWindowBehind)
{
    // SDL video is brought up by hand because GLimp_Init is bypassed; code 2 tells a failed
    // preparation from a failed check. The 2.0 context must have been chosen before the refusal,
    // which shows that a window was made and then removed. The pattern at the end shows that 3.2
    // core was tried and rejected first.
    EXPECT_EXIT(
        {
            ::setenv("MESA_GL_VERSION_OVERRIDE", "2.0", 1);
            GLimp::detail::PreferDisplayDrivers();
            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                std::_Exit(2);
            GLimp::detail::Sdl().createWindow = RecordWindow;
            CvarCapture capture;
            GLimpResult result = GLimp_SetMode(-2, false, true);
            bool validated = capture.Text().find("Using preferred context - 24-bit OpenGL 2.0 compatibility")
                != std::string::npos;
            bool gone = GLimp_Window() == nullptr && !XTreeShowsOurWindow();
            ExitWithLog(capture.Text(), result == GLimpResult::OpenGLTooOld && validated && gone);
        },
        testing::ExitedWithCode(0), "Invalid context: 24-bit OpenGL 3\\.2 core");
}

// The lowest version that is still accepted. The GLSL override is set along with it, as version
// 1.20 is the shading language of OpenGL 2.1. 3.2 core must fail first, then 2.1 compatibility is
// taken and the driver type must not be OpenGL3.
TEST_F(MesaLevers, AnOpenGL21DriverRunsTheRendererIn2xMode)
{
    EXPECT_EXIT(
        {
            ::setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
            ::setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
            CvarCapture capture;
            GLimpResult result = GLimp_Init(-2, false, true);
            std::string text = capture.Text();
            bool compatibility = !GLimp_Config2().coreProfile && GLimp_Config2().providedMajor == 2
                && GLimp_Config2().providedMinor == 1 && GLimp_Config().driverType != GLDriverType::OpenGL3;
            bool logged = text.find("Using preferred context - 24-bit OpenGL 2.1 compatibility") != std::string::npos
                && text.find("Provided OpenGL context uses compatibility profile.") != std::string::npos
                && text.find("Using GL3 Renderer in OpenGL 2.x mode...") != std::string::npos;
            ExitWithLog(text, result == GLimpResult::Ok && compatibility && logged);
        },
        testing::ExitedWithCode(0), "Invalid context: 24-bit OpenGL 3\\.2 core");
}

// The driver reads R600_HYPERZ when it starts, so setting it during a start comes too late for
// that start. GLimp_Init therefore sets it to "false", gives up its window and returns Restart,
// and the caller has to call it again.
TEST_F(MesaLevers, AnR600CardOnMesaRestartsVideoWithoutHyperZ)
{
    // The same child makes both calls. The second finds the variable set and goes on to Ok with a
    // window, and the message must have been logged once over the two starts, or the restart would
    // repeat without end.
    EXPECT_EXIT(
        {
            ::unsetenv("R600_HYPERZ");
            // As the previous start classified it; GL names the card.
            GLimp_Config2().driverVendor = GLDriverVendor::Mesa;
            GLimp_Config2().hardwareVendor = GLHardwareVendor::ATI;
            GLimp::detail::GL().getString = [](GLenum name) -> const GLubyte* {
                // Replaces the renderer's name alone; the other strings still come from the live
                // context, so the version checks pass as usual. The name is in small letters while
                // the log says RV630, so the match must not depend on case.
                if (name == GL_RENDERER)
                    return reinterpret_cast<const GLubyte*>("amd rv630 (DRM 2.50.0 / 6.1.0, LLVM 15.0.6)");
                return glGetString(name);
            };
            CvarCapture capture;
            GLimpResult first = GLimp_Init(-2, false, true);
            const char* hyperZ = std::getenv("R600_HYPERZ");
            bool restarted = first == GLimpResult::Restart && GLimp_Window() == nullptr && hyperZ
                && std::string(hyperZ) == "false";
            // The driver now reads the variable; the next start goes on.
            bool second = GLimp_Init(-2, false, true) == GLimpResult::Ok && GLimp_Window() != nullptr;
            ExitWithLog(capture.Text(),
                restarted && second && CountOccurrences(capture.Text(), "disabling Hyper-Z") == 1);
        },
        testing::ExitedWithCode(0), "Found buggy Mesa driver with AMD RV630 card, disabling Hyper-Z\\.");

    // Any other card goes on at once.
    EXPECT_EXIT(
        {
            ::unsetenv("R600_HYPERZ");
            GLimp_Config2().driverVendor = GLDriverVendor::Mesa;
            GLimp_Config2().hardwareVendor = GLHardwareVendor::ATI;
            bool ok = GLimp_Init(-2, false, true) == GLimpResult::Ok && !std::getenv("R600_HYPERZ");
            ExitWithLog("llvmpipe goes on\n", ok);
        },
        testing::ExitedWithCode(0), "llvmpipe goes on");
}

// With DISPLAY unset there is no X connection, and GLX has nothing to work with. The start must
// still succeed with SDL's offscreen driver.
TEST_F(MesaLevers, TheOffscreenDriverGoesOnWithoutAGlxDisplay)
{
    EXPECT_EXIT(
        {
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ::unsetenv("DISPLAY");
            CvarCapture capture;
            GLimpResult result = GLimp_Init(-2, false, true);
            ExitWithLog(capture.Text(), result == GLimpResult::Ok);
        },
        testing::ExitedWithCode(0), "SDL using driver \"offscreen\"");
}

// Goes through the failures that GLimp_Init does not return from, in the order in which a start
// can meet them: video, driver, display, context, then GL's strings and GLEW.
TEST_F(MesaLevers, FatalStartsEndTheProcessWithTheirText)
{
    // arrange is a plain function pointer, so its lambdas cannot capture. It runs inside the
    // child, which leaves the parent's call tables unchanged for the next row.
    struct Row {
        const char* name;
        void (*arrange)();
        const char* text;
    };
    // The texts are regular expressions matched against the child's error output, hence the
    // escaped brackets and dots.
    const Row rows[] = {
        { "SDL refuses video",
            [] {
                // SDL_SetError returns -1, so one expression both leaves the message and reports
                // the failure.
                GLimp::detail::Sdl().init = [](Uint32) { return SDL_SetError("no video for this test"); };
            },
            "SDL_Init\\( SDL_INIT_VIDEO \\) failed: no video for this test" },
        { "no video driver", [] { GLimp::detail::Sdl().getCurrentVideoDriver = []() -> const char* { return nullptr; }; },
            "No video driver initialized" },
        { "no display",
            [] {
                GLimp::detail::Sdl().getNumVideoDisplays = [] {
                    // A count of zero displays is the failure; the error text is set first because
                    // the fatal message quotes it.
                    SDL_SetError("no display for this test");
                    return 0;
                };
            },
            "SDL_GetNumVideoDisplays failed: no display for this test" },
        { "no context at all", [] { GLimp::detail::Sdl().glCreateContext = RefuseContext; },
            "OpenGL is not available\\.\n\nYou need a graphic card with drivers supporting\nat least OpenGL 3\\.2 or "
            "OpenGL 2\\.1 with\nARB_half_float_vertex and EXT_framebuffer_object\\." },
        { "a broken context",
            [] { GLimp::detail::GL().getString = [](GLenum) -> const GLubyte* { return nullptr; }; },
            "SDL returned a broken OpenGL context\\.\n\nPlease report the bug" },
        { "GLEW refuses to start", [] { GLimp::detail::GL().glewInit = []() -> GLenum { return GLEW_ERROR_NO_GL_VERSION; }; },
            "GLEW initialization failed: Missing GL version\\.\n\nEngine successfully created\n24-bit OpenGL 3\\.2 "
            "core context,\nThis is a GLEW issue\\." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                row.arrange();
                (void)GLimp_Init(-2, false, true);
                std::_Exit(0);
            },
            testing::ExitedWithCode(1), row.text);
    }
}

// No context has been validated in this process, so refusing them all gives NoOpenGL. Windows are
// still made through RecordWindow before the contexts are refused, and they have to be gone both
// from GLimp_Window and from the X tree.
TEST_F(MesaLevers, NoContextAtAllLeavesNoWindowBehind)
{
    EXPECT_EXIT(
        {
            GLimp::detail::PreferDisplayDrivers();
            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                std::_Exit(2);
            GLimp::detail::Sdl().createWindow = RecordWindow;
            GLimp::detail::Sdl().glCreateContext = RefuseContext;
            GLimpResult result = GLimp_SetMode(-2, false, true);
            bool gone = GLimp_Window() == nullptr && !XTreeShowsOurWindow();
            ExitWithLog(gone ? "no window is left\n" : "a window is left\n", result == GLimpResult::NoOpenGL);
        },
        testing::ExitedWithCode(0), "no window is left");
}

// The first start succeeds and validates, so the failures that follow count as InvalidMode; the
// same refusal in a process without validation gives NoOpenGL. Two stages are broken in turn, the
// context and then the window, and neither may leave a window behind.
TEST_F(ContextNegotiation, FailedWindowsAndContextsAreReportedAndLeaveNothingBehind)
{
    GLimp::detail::Sdl().createWindow = RecordWindow;
    ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
    // Proves that the tree can show the window at all; otherwise its absence further down would
    // say nothing.
    ASSERT_TRUE(XTreeShowsOurWindow()) << "the window of the start is not in the X tree";
    {
        Cvar_Set("r_glProfile", "compat");
        // The custom context wants a window of its own, made and then given up.
        GLimp::detail::Sdl().glCreateContext = RefuseContext;
        CvarCapture capture;
        EXPECT_EQ(GLimp_SetMode(-2, false, true), GLimpResult::InvalidMode);
        // When the custom context fails, the preferred one is tried before the mode change gives
        // up, so both failures appear, each followed by SDL's own text.
        EXPECT_TRUE(LinesInOrder(capture.Text(),
            { "Failed to initialize custom context - 24-bit OpenGL 3.2 compatibility",
                "SDL_GL_CreateContext failed: no context for this test",
                "Failed to initialize preferred context - 24-bit OpenGL 3.2 core",
                "SDL_GL_CreateContext failed: no context for this test" }));
        EXPECT_EQ(GLimp_Window(), nullptr);
        EXPECT_FALSE(XTreeShowsOurWindow());
    }
    // Restores context creation before windows are refused, so that the next failure can come from
    // the window step alone.
    GLimp::detail::Sdl() = {};
    Cvar_Set("r_glProfile", "");
    GLimp::detail::Sdl().createWindow = RefuseWindow;
    CvarCapture capture;
    EXPECT_EQ(GLimp_SetMode(-2, false, true), GLimpResult::InvalidMode);
    EXPECT_TRUE(LinesInOrder(capture.Text(), { "Failed to create window for preferred context - 24-bit OpenGL 3.2 core" }));
    EXPECT_EQ(GLimp_Window(), nullptr);
    // The list still holds the ids of the windows made earlier in this test, so this checks that
    // none of them has come back or survived.
    EXPECT_FALSE(XTreeShowsOurWindow());
}

// The error is provoked on a live context, so GL itself queues and returns it. Mesa keeps one
// error at a time, so several queued ones come through the seam.
TEST_F(ContextNegotiation, CheckErrorsReportsEveryQueuedErrorInOrderWhenOn)
{
    ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
    // With -1 the check is off and does not even read the error, which stays queued in GL for the
    // next call below.
    Cvar_Get("r_checkGLErrors", "-1", 0);
    // 0xFFFF is not a capability, so GL records GL_INVALID_ENUM.
    glEnable(0xFFFF);
    {
        CvarCapture capture;
        GL_CheckErrors("Renderer.cpp", 12);
        EXPECT_EQ(capture.Text(), "");
    }
    Cvar_Set("r_checkGLErrors", "1");
    {
        CvarCapture capture;
        GL_CheckErrors("Renderer.cpp", 34);
        ASSERT_EQ(capture.lines.size(), 1u) << capture.Text();
        EXPECT_NE(capture.lines[0].find("OpenGL error GL_INVALID_ENUM detected at Renderer.cpp:34"), std::string::npos)
            << capture.Text();
        // Reporting an error has to remove it from GL, or the next check would blame a later place
        // for it.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // 0x0507 is outside the table, as a newer driver might return it.
    static const GLenum queued[] = { GL_INVALID_VALUE, GL_OUT_OF_MEMORY, 0x0507, GL_NO_ERROR };
    // Static, because the replacement below is a plain function pointer and its lambda cannot
    // capture a local.
    static size_t next = 0;
    // Hands out indexes 0, 1 and 2 and then stays at 3, GL_NO_ERROR. A loop that reads until there
    // is no error therefore ends after three reports, with next at 3. The code 0x0507 has no name
    // in the table and is logged as the bare number 0x507.
    GLimp::detail::GL().getError = []() -> GLenum { return queued[next < 3 ? next++ : 3]; };
    CvarCapture capture;
    GL_CheckErrors("Renderer.cpp", 56);
    ASSERT_EQ(capture.lines.size(), 3u) << capture.Text();
    EXPECT_NE(capture.lines[0].find("OpenGL error GL_INVALID_VALUE detected at Renderer.cpp:56"), std::string::npos);
    EXPECT_NE(capture.lines[1].find("OpenGL error GL_OUT_OF_MEMORY detected at Renderer.cpp:56"), std::string::npos);
    EXPECT_NE(capture.lines[2].find("OpenGL error 0x507 detected at Renderer.cpp:56"), std::string::npos);
    EXPECT_EQ(next, 3u);
    Cvar_Reset("r_checkGLErrors");
}

// A debug context whose messages all reach the callback at once, registered here as the
// renderer's extension set-up does.
class DebugOutput : public ContextNegotiation {
protected:
    // The debug setting comes before GLimp_Init because a context's debug flag is fixed when it is
    // created. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ContextNegotiation::SetUp();
        Cvar::SetValue("r_glDebugProfile", "1");
        ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback inside the GL call that caused the message, so a
        // capture can be checked on the very next line.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        // Low severity messages are off by default in GL; this turns on the whole range, so that
        // whatever is dropped is dropped by the engine's callback.
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    }

    void TearDown() override
    {
        Cvar_Reset("r_glDebugMode");
        Cvar_Reset("r_glDebugSeverity");
        ContextNegotiation::TearDown();
    }
};

// The callback is registered once and the settings change afterwards, which shows that they are
// read per message and need no new registration.
TEST_F(DebugOutput, TheSettingsPickTypesAndSeveritiesAtEachMessage)
{
    glDebugMessageCallback(GLimp_DebugCallback, nullptr);
    struct Row {
        const char* mode;
        const char* severity;
        GLenum type;
        GLenum glSeverity;
        // Empty: dropped.
        const char* line;
    };
    // Mode picks the types: 7 lets through the seven types listed, 1 passes errors but not OTHER,
    // 5 passes PERFORMANCE but not PORTABILITY, and 0 drops even errors. Severity is a lower
    // limit: 1 admits notifications, 2 admits low but not notifications, and 4 admits high but not
    // medium.
    const Row rows[] = {
        { "7", "1", GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, "DEBUG_TYPE_ERROR: severity: high msg: the message" },
        { "7", "1", GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, GL_DEBUG_SEVERITY_MEDIUM,
            "DEBUG_TYPE_DEPRECATED_BEHAVIOR: severity: med msg: the message" },
        { "7", "1", GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, GL_DEBUG_SEVERITY_LOW,
            "DEBUG_TYPE_UNDEFINED_BEHAVIOR: severity: low msg: the message" },
        { "7", "1", GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_SEVERITY_NOTIFICATION,
            "DEBUG_TYPE_PORTABILITY: severity: notification msg: the message" },
        { "7", "1", GL_DEBUG_TYPE_PERFORMANCE, GL_DEBUG_SEVERITY_HIGH,
            "DEBUG_TYPE_PERFORMANCE: severity: high msg: the message" },
        { "7", "1", GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_HIGH, "DEBUG_TYPE_OTHER: severity: high msg: the message" },
        { "7", "1", GL_DEBUG_TYPE_MARKER, GL_DEBUG_SEVERITY_HIGH, "DEBUG_TYPE_MARKER: severity: high msg: the message" },
        { "1", "4", GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, "DEBUG_TYPE_ERROR: severity: high msg: the message" },
        { "1", "4", GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_MEDIUM, "" },
        { "1", "4", GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_HIGH, "" },
        { "5", "2", GL_DEBUG_TYPE_PERFORMANCE, GL_DEBUG_SEVERITY_LOW,
            "DEBUG_TYPE_PERFORMANCE: severity: low msg: the message" },
        { "5", "2", GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_SEVERITY_HIGH, "" },
        { "0", "1", GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, "" },
        { "7", "2", GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_NOTIFICATION, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " severity " << row.severity << " type 0x" << std::hex
                                        << row.type << " severity 0x" << row.glSeverity);
        Cvar::SetValue("r_glDebugMode", row.mode);
        Cvar::SetValue("r_glDebugSeverity", row.severity);
        CvarCapture capture;
        // A length of -1 tells GL that the text ends with a null character.
        glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, row.type, 1, row.glSeverity, -1, "the message");
        if (*row.line == '\0') {
            EXPECT_EQ(capture.Text(), "");
        } else {
            ASSERT_EQ(capture.lines.size(), 1u) << capture.Text();
            EXPECT_NE(capture.lines[0].find(row.line), std::string::npos) << capture.Text();
        }
    }
    // Shows that GL accepted the inserted messages, so the empty captures above come from the
    // filter and not from a refused call.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // GL refuses to insert what it does not define, so these come as a driver would send them.
    Cvar::SetValue("r_glDebugMode", "7");
    Cvar::SetValue("r_glDebugSeverity", "2");
    CvarCapture capture;
    // An unknown type passes at mode 7 and is named UNKNOWN. An unknown severity is printed as
    // "none" and passes at limit 2 but not at 3, so it ranks with low.
    GLimp_DebugCallback(GL_DEBUG_SOURCE_API, 0x1234, 0, GL_DEBUG_SEVERITY_HIGH, -1, "odd type", nullptr);
    GLimp_DebugCallback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 0, 0x1234, -1, "odd severity", nullptr);
    ASSERT_EQ(capture.lines.size(), 2u) << capture.Text();
    EXPECT_NE(capture.lines[0].find("DEBUG_TYPE_UNKNOWN: severity: high msg: odd type"), std::string::npos);
    EXPECT_NE(capture.lines[1].find("DEBUG_TYPE_ERROR: severity: none msg: odd severity"), std::string::npos);
    Cvar::SetValue("r_glDebugSeverity", "3");
    // Empties the capture, which stays open, so that the last check sees just the message sent
    // after the limit was raised.
    capture.lines.clear();
    GLimp_DebugCallback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 0, 0x1234, -1, "odd severity", nullptr);
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(DebugOutput, DriverMessagesAreNeverHeldBackAsSpam)
{
    glDebugMessageCallback(GLimp_DebugCallback, nullptr);
    Cvar::SetValue("r_glDebugMode", "7");
    // The limit of 2 is well below the six equal messages sent, so suppression of repeats would
    // leave fewer than six lines.
    Cvar::SetValue("logs.suppression.count", "2");
    CaptureTarget capture;
    for (int i = 0; i < 6; ++i)
        glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, -1, "again");
    Cvar_Reset("logs.suppression.count");
    EXPECT_EQ(capture.lines.size(), 6u) << capture.Text();
}

// What KeepMarker last received and how often it was called, with zero calls as the starting
// state.
struct Marker {
    int calls = 0;
    GLenum type = 0;
    GLenum severity = 0;
    std::string text;
};
// At namespace scope because GL calls a plain function, and the test passes no user pointer
// through which a local could be reached.
Marker marker;

// GLAPIENTRY gives the function the calling convention GL expects of a callback. The text is
// copied by its length because the pointer belongs to GL and is not to be kept after the call.
void GLAPIENTRY KeepMarker(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length, const GLchar* text, const void*)
{
    ++marker.calls;
    marker.type = type;
    marker.severity = severity;
    marker.text.assign(text, static_cast<size_t>(length));
}

// Puts KeepMarker in place of the engine's callback to see what GLimp_LogComment really inserts.
// Two conditions are tested in turn, the r_logFile setting and the extension list that
// GLimp_ReadExtensionList has read, so the list must be read before the first comment.
TEST_F(DebugOutput, MarkersGoIntoTheStreamOnlyWithLogFileAndAreCut)
{
    glDebugMessageCallback(KeepMarker, nullptr);
    GLimp_ReadExtensionList();
    Cvar_Get("r_logFile", "0", 0);
    std::string text(5000, 'm');
    GLimp_LogComment(text.c_str());
    EXPECT_EQ(marker.calls, 0);

    Cvar_Set("r_logFile", "1");
    GLimp_LogComment(text.c_str());
    EXPECT_EQ(marker.calls, 1);
    EXPECT_EQ(marker.type, static_cast<GLenum>(GL_DEBUG_TYPE_OTHER));
    EXPECT_EQ(marker.severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_MEDIUM));
    // Of the 5000 characters 4095 arrive. GL rejects a message whose length reaches its own
    // maximum, so a long comment is cut instead of being lost.
    EXPECT_EQ(marker.text, text.substr(0, 4095));

    // GLEW says yes for a driver whose list lacks the extension; the list decides.
    {
        // The fake is in place for this block, and the list read inside it lacks the debug
        // extension. That list stays in force after the block, when GL calls go to the live driver
        // again.
        FakeGLDriver withoutDebugOutput;
        withoutDebugOutput.extensions = { "GL_ARB_sync" };
        GLimp_ReadExtensionList();
    }
    // GLEW still reports the extension here, so the unchanged count of 1 below must come from the
    // list that was read.
    ASSERT_TRUE(GLEW_ARB_debug_output);
    GLimp_LogComment("unlisted");
    EXPECT_EQ(marker.calls, 1);
    Cvar_Reset("r_logFile");
}

} // namespace
