/*
 * Tests the window functions on a live X11 display by comparing what SDL, the X server and the log
 * say after a window is made, switched or destroyed. Some tests replace entries of the SDL call
 * table to record attributes, count calls or refuse a request, and leave the restoring to the
 * fixture. They also count on the fixture for a 320×240 mode and for starting without a window.
 * Whether a window was kept or remade is judged by its X11 id.
 */
#include "engine/sys/GLimp.h"

#include <SDL.h>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/testing/CvarCapture.h"
#include "engine/sys/testing/LiveWindow.h"

// Last: it brings X11's macros.
#include <SDL_syswm.h>

namespace {

// Version 3.2, core profile, 24 colour bits: the description used wherever the context isn't what
// is being tested.
constexpr GLContextDescription kCore32 { 3, 2, GLProfile::Core, 24 };

// Holds only what was set since the last clear, so count() tells an attribute that was left alone
// from one set to 0.
std::map<SDL_GLattr, int>& RecordedAttributes()
{
    static std::map<SDL_GLattr, int> attributes;
    return attributes;
}

int RecordAttribute(SDL_GLattr attribute, int value)
{
    RecordedAttributes()[attribute] = value;
    // Passes the value on, so that the window is really made with the attributes recorded.
    return SDL_GL_SetAttribute(attribute, value);
}

unsigned long XWindowId(SDL_Window* window)
{
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the struct the caller was built with, and
    // refuses the query when it isn't filled in.
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
    // info.info is a union, and its x11 member means something only under this subsystem.
    EXPECT_EQ(info.subsystem, SDL_SYSWM_X11);
    return info.info.x11.window;
}

// What the X server's xwininfo says of the window: its geometry lines, among others.
std::string XWindowInfo(unsigned long id)
{
    // Folds the error output into the text, so that a failing xwininfo explains itself in the
    // test's message.
    std::string command = "xwininfo -id " + std::to_string(id) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string text;
    char buffer[256];
    while (size_t read = fread(buffer, 1, sizeof(buffer), pipe))
        text.append(buffer, read);
    // pclose gives the command's exit status; anything but 0 means that the query failed.
    EXPECT_EQ(pclose(pipe), 0) << text;
    return text;
}

using WindowCreation = LiveWindowTest;

TEST_F(WindowCreation, AsksForTheContextsAttributes)
{
    struct Row {
        const char* name;
        GLContextDescription context;
        bool allowSoftware;
        bool debugProfile;
        int channelBits;
        int profileMask;
    };
    // Between them the rows take both sides of each attribute choice in GLimp_CreateWindow: 8 or 4
    // bits a channel, core or not, software allowed or not, debug or not. The 16-bit row expects 4
    // bits a channel, and the undefined profile is expected to ask for compatibility.
    const Row rows[] = {
        { "24-bit core", kCore32, false, false, 8, SDL_GL_CONTEXT_PROFILE_CORE },
        { "16-bit compatibility, software, debug", { 2, 1, GLProfile::Compatibility, 16 }, true, true, 4,
            SDL_GL_CONTEXT_PROFILE_COMPATIBILITY },
        { "undefined profile", { 3, 0, GLProfile::Undefined, 24 }, false, true, 8,
            SDL_GL_CONTEXT_PROFILE_COMPATIBILITY },
    };
    GLimp::detail::Sdl().glSetAttribute = &RecordAttribute;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, an attribute set for the row before would still be counted in this one.
        RecordedAttributes().clear();
        Cvar_Set("r_glAllowSoftware", row.allowSoftware ? "1" : "0");
        Cvar::SetValue("r_glDebugProfile", row.debugProfile ? "on" : "off");
        ASSERT_TRUE(GLimp_CreateWindow(false, true, row.context));
        auto& attributes = RecordedAttributes();
        EXPECT_EQ(attributes[SDL_GL_RED_SIZE], row.channelBits);
        EXPECT_EQ(attributes[SDL_GL_GREEN_SIZE], row.channelBits);
        EXPECT_EQ(attributes[SDL_GL_BLUE_SIZE], row.channelBits);
        EXPECT_EQ(attributes[SDL_GL_DOUBLEBUFFER], 1);
        // The optional attributes are counted before they are read, because operator[] would
        // insert a missing one with the value 0.
        EXPECT_EQ(attributes.count(SDL_GL_ACCELERATED_VISUAL), row.allowSoftware ? 0u : 1u);
        if (!row.allowSoftware) {
            EXPECT_EQ(attributes[SDL_GL_ACCELERATED_VISUAL], 1);
        }
        EXPECT_EQ(attributes[SDL_GL_CONTEXT_MAJOR_VERSION], row.context.major);
        EXPECT_EQ(attributes[SDL_GL_CONTEXT_MINOR_VERSION], row.context.minor);
        EXPECT_EQ(attributes[SDL_GL_CONTEXT_PROFILE_MASK], row.profileMask);
        EXPECT_EQ(attributes.count(SDL_GL_CONTEXT_FLAGS), row.debugProfile ? 1u : 0u);
        if (row.debugProfile) {
            EXPECT_EQ(attributes[SDL_GL_CONTEXT_FLAGS], SDL_GL_CONTEXT_DEBUG_FLAG);
        }
        // GLimp_CreateWindow stores its window over the old pointer, so each row has to destroy
        // its own.
        GLimp_DestroyWindow();
    }
}

TEST_F(WindowCreation, MakesAHiddenTitledWindowAndSaysWhere)
{
    Cvar_Set("r_allowResize", "1");
    Cvar_Set("r_centerWindow", "1");
    CvarCapture capture;
    ASSERT_TRUE(GLimp_CreateWindow(false, true, kCore32));
    SDL_Window* window = GLimp_Window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Tallowmere");
    Uint32 flags = SDL_GetWindowFlags(window);
    EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
    EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // Centred on the test command's 1280×1024 screen.
    EXPECT_EQ(x, (1280 - 320) / 2);
    EXPECT_EQ(y, (1024 - 240) / 2);
    // The log must give the same place as SDL: (1280 - 320) / 2 = 480 and (1024 - 240) / 2 = 392.
    EXPECT_NE(capture.Text().find("SDL window created at 480,392 with 320×240 size"), std::string::npos)
        << capture.Text();
}

TEST_F(WindowCreation, LabelsFullScreenAndBorderlessWindows)
{
    CvarCapture capture;
    ASSERT_TRUE(GLimp_CreateWindow(false, false, kCore32));
    EXPECT_TRUE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_BORDERLESS);
    // Needs r_allowResize to be 0 again, although another test in this fixture sets it to 1.
    EXPECT_FALSE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_RESIZABLE);
    EXPECT_NE(capture.Text().find("SDL borderless window created at "), std::string::npos) << capture.Text();
    GLimp_DestroyWindow();
    // Full screen and borderless are both asked for here, and the label names only full screen.
    ASSERT_TRUE(GLimp_CreateWindow(true, false, kCore32));
    EXPECT_TRUE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_FULLSCREEN);
    EXPECT_NE(capture.Text().find("SDL fullscreen window created at "), std::string::npos) << capture.Text();
}

// The icon reaches the X server as the window's _NET_WM_ICON, which xprop shows as a picture.
TEST_F(WindowCreation, CarriesTheStoredIcon)
{
    ASSERT_TRUE(GLimp_CreateWindow(false, true, kCore32));
    std::string command = "xprop -id " + std::to_string(XWindowId(GLimp_Window())) + " -notype _NET_WM_ICON";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[64] {};
    // The heading with the size comes first, so 63 bytes are enough. The rest of the picture stays
    // unread, which may end xprop early, so its exit status isn't checked.
    std::string head(buffer, fread(buffer, 1, sizeof(buffer) - 1, pipe));
    pclose(pipe);
    EXPECT_NE(head.find("Icon (32 x 32)"), std::string::npos) << head;
}

// Has the signature of the table's createWindow entry, and leaves an error text that the test
// looks for in the log.
SDL_Window* RefuseWindow(const char*, int, int, int, int, Uint32)
{
    SDL_SetError("no window for this test");
    return nullptr;
}

TEST_F(WindowCreation, ARefusedWindowIsReportedAndReturned)
{
    GLimp::detail::Sdl().createWindow = &RefuseWindow;
    struct Row {
        bool fullscreen;
        bool bordered;
        const char* message;
    };
    // The 320×240 in these messages comes from GLimp_Config(), as there is no window to measure.
    for (const Row& row : { Row { false, true, "SDL 320×240 window not created" },
             Row { false, false, "SDL 320×240 borderless window not created" },
             Row { true, true, "SDL 320×240 fullscreen window not created" } }) {
        SCOPED_TRACE(row.message);
        CvarCapture capture;
        EXPECT_FALSE(GLimp_CreateWindow(row.fullscreen, row.bordered, kCore32));
        EXPECT_EQ(GLimp_Window(), nullptr);
        EXPECT_NE(capture.Text().find(row.message), std::string::npos) << capture.Text();
        EXPECT_NE(capture.Text().find("SDL_CreateWindow failed: no window for this test"), std::string::npos)
            << capture.Text();
    }
}

using WindowMode = LiveWindowTest;

TEST_F(WindowMode, ABorderChangeKeepsTheWindow)
{
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    unsigned long first = XWindowId(GLimp_Window());
    // Starts after the first window was made, so a "window created" in the captured text could
    // only come from a remake.
    CvarCapture capture;
    ASSERT_TRUE(GLimp_SetWindowMode(false, false, kCore32));
    EXPECT_EQ(XWindowId(GLimp_Window()), first);
    // Asks the X server as well: the old id must still exist there, with its width unchanged.
    EXPECT_NE(XWindowInfo(first).find("Width: 320"), std::string::npos);
    EXPECT_TRUE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_BORDERLESS);
    EXPECT_NE(capture.Text().find("SDL window set as borderless."), std::string::npos) << capture.Text();
    EXPECT_EQ(capture.Text().find("window created"), std::string::npos) << capture.Text();
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    EXPECT_EQ(XWindowId(GLimp_Window()), first);
    EXPECT_FALSE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_BORDERLESS);
    EXPECT_NE(capture.Text().find("SDL window set as bordered."), std::string::npos) << capture.Text();
}

TEST_F(WindowMode, AnotherSizeOrContextMakesANewWindow)
{
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    unsigned long id = XWindowId(GLimp_Window());
    // The wanted size reaches GLimp_SetWindowMode through the shared config, not as an argument.
    GLimp_Config().vidWidth = 400;
    GLimp_Config().vidHeight = 300;
    CvarCapture capture;
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    EXPECT_NE(XWindowId(GLimp_Window()), id);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(GLimp_Window(), &width, &height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    // The old window is measured as it is destroyed, so the message says 320×240 although the
    // config already holds 400×300.
    EXPECT_NE(capture.Text().find("Destroying 320×240 SDL window at "), std::string::npos) << capture.Text();

    id = XWindowId(GLimp_Window());
    // Only the colour bits differ, 16 instead of 24, while the size stays at 400×300, so the
    // context description alone must force the remake.
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, { 3, 2, GLProfile::Core, 16 }));
    EXPECT_NE(XWindowId(GLimp_Window()), id);
}

// A result other than 0 sends GLimp_SetWindowMode into the branch that destroys the window and
// makes another.
int RefuseFullscreen(SDL_Window*, Uint32)
{
    SDL_SetError("no full screen for this test");
    return -1;
}

TEST_F(WindowMode, ARefusedFullScreenSwitchRecreatesTheWindow)
{
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    GLimp::detail::Sdl().setWindowFullscreen = &RefuseFullscreen;
    CvarCapture capture;
    // Size and context are unchanged, so the only way to a new window is the refused switch.
    // createWindow is still the real call here and makes the window full screen from the start.
    ASSERT_TRUE(GLimp_SetWindowMode(true, true, kCore32));
    EXPECT_TRUE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_FULLSCREEN);
    EXPECT_NE(capture.Text().find("SDL window recreated as fullscreen."), std::string::npos) << capture.Text();

    // Now the switch back and the remake are both refused. The old window is destroyed before the
    // remake is tried, so the failure leaves none.
    GLimp::detail::Sdl().createWindow = &RefuseWindow;
    EXPECT_FALSE(GLimp_SetWindowMode(false, true, kCore32));
    EXPECT_EQ(GLimp_Window(), nullptr);
}

TEST_F(WindowMode, AnAcceptedFullScreenSwitchKeepsTheWindow)
{
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    unsigned long id = XWindowId(GLimp_Window());
    CvarCapture capture;
    // The switch isn't faked here, so SDL's own success must keep the X11 id.
    ASSERT_TRUE(GLimp_SetWindowMode(true, true, kCore32));
    EXPECT_EQ(XWindowId(GLimp_Window()), id);
    EXPECT_NE(capture.Text().find("SDL window set as fullscreen."), std::string::npos) << capture.Text();
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    EXPECT_NE(capture.Text().find("SDL window set as windowed."), std::string::npos) << capture.Text();
}

TEST_F(WindowMode, DestroyingSaysWhatAndDoesNothingTwice)
{
    // Centring fixes the position, so the message can be matched with its coordinates.
    Cvar_Set("r_centerWindow", "1");
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    CvarCapture capture;
    GLimp_DestroyWindow();
    EXPECT_EQ(GLimp_Window(), nullptr);
    EXPECT_NE(capture.Text().find("Destroying 320×240 SDL window at 480,392"), std::string::npos) << capture.Text();
    // Drops the first call's message, so that the check below sees only what the second call logs.
    capture.lines.clear();
    GLimp_DestroyWindow();
    EXPECT_EQ(capture.Text(), "");
}

// The table takes plain function pointers, which can't capture anything, so the count lives
// outside the test.
int swaps = 0;
void CountSwap(SDL_Window*)
{
    ++swaps;
}

int minimizes = 0;
void CountMinimize(SDL_Window*)
{
    ++minimizes;
}

TEST_F(WindowMode, EndFrameSwapsUnlessDrawingToTheFrontBuffer)
{
    GLimp::detail::Sdl().glSwapWindow = &CountSwap;
    GLimp_EndFrame();
    EXPECT_EQ(swaps, 0) << "no window, nothing to swap";
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    // Each std::pair deduces const char* from its literal, so names of different lengths still
    // form a list of one type.
    for (const auto& [drawBuffer, swapped] : { std::pair { "GL_BACK", 1 }, std::pair { "GL_FRONT", 0 },
             std::pair { "gl_front", 0 }, std::pair { "Gl_FrOnT", 0 }, std::pair { "GL_FRONT_LEFT", 1 } }) {
        SCOPED_TRACE(drawBuffer);
        Cvar_Set("r_drawBuffer", drawBuffer);
        // The count runs on between frames, so it starts again for each row.
        swaps = 0;
        GLimp_EndFrame();
        EXPECT_EQ(swaps, swapped);
    }
}

TEST_F(WindowMode, MinimizeMinimizesTheWindow)
{
    GLimp::detail::Sdl().minimizeWindow = &CountMinimize;
    // Without a window the call must not reach SDL; once there is one, it must do so exactly once.
    GLimp_Minimize();
    EXPECT_EQ(minimizes, 0);
    ASSERT_TRUE(GLimp_SetWindowMode(false, true, kCore32));
    GLimp_Minimize();
    EXPECT_EQ(minimizes, 1);
}

} // namespace
