#include "engine/sys/GLimpInit.h"

#include <GL/gl.h>
#include <SDL.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/Format.h"
#include "engine/sys/VidModes.h"
#include "engine/sys/WindowSettings.h"
#include "engine/sys/detail/DriverPin.h"
#include "engine/sys/detail/SdlCalls.h"

namespace {

using GLimp::detail::GLConfigLogger;

// FIXME: the negotiation over the candidate versions replaces this one fixed context.
constexpr GLContextDescription kPreferredContext { 3, 2, GLProfile::Core, 24 };

constexpr float kAssumedAspect = 1.333f;

void StartVideo()
{
    const Log::Logger& log = GLConfigLogger();
    SDL_version version {};
    SDL_GetVersion(&version);
    log.Notice("SDL_Init( SDL_INIT_VIDEO )... ");
    log.Notice("Using SDL version %u.%u.%u", version.major, version.minor, version.patch);
    GLimp::detail::PreferDisplayDrivers();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        Sys::Error("SDL_Init( SDL_INIT_VIDEO ) failed: %s", SDL_GetError());
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        Sys::Error("No video driver initialized\n");
    log.Notice("SDL using driver \"%s\"", driver);
    Cvar_Set("r_sdlDriver", driver);
}

// The desktop of the chosen display gives the aspect that the mode list sorts by.
void ReadDesktop(SDL_DisplayMode& desktop)
{
    glconfig_t& config = GLimp_Config();
    const Log::Logger& log = GLConfigLogger();
    if (SDL_GetDesktopDisplayMode(config.displayIndex, &desktop) == 0 && desktop.h > 0) {
        config.displayAspect = static_cast<float>(desktop.w) / static_cast<float>(desktop.h);
        log.Notice("Display aspect: %.3f", config.displayAspect);
    } else {
        desktop.w = 0;
        desktop.h = 0;
        config.displayAspect = kAssumedAspect;
        log.Warn("Cannot determine display aspect, assuming %.3f: %s", config.displayAspect, SDL_GetError());
    }
    config.displayWidth = desktop.w;
    config.displayHeight = desktop.h;
}

void WriteBackSize(const char* name, int value)
{
    Cvar::ClearFlags(name, Cvar::LegacyLatch);
    Cvar_Set(name, Str::Format("%d", value).c_str());
    Cvar::AddFlags(name, Cvar::LegacyLatch);
}

} // namespace

void GLimp::detail::PreferDisplayDrivers()
{
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
}

std::string GLimp_ContextDescription(const GLContextDescription& context)
{
    return Str::Format("%d-bit OpenGL %d.%d %s", context.colorBits, context.major, context.minor,
        context.profile == GLProfile::Core ? "core" : "compatibility");
}

bool GLimp_CreateValidContext(const GLContextDescription& context)
{
    SDL_GLContext& current = GLimp::detail::GLContext();
    if (current) {
        SDL_GL_DeleteContext(current);
        current = nullptr;
    }
    current = SDL_GL_CreateContext(GLimp_Window());
    if (!current) {
        GLConfigLogger().Debug("Invalid context: %s", GLimp_ContextDescription(context));
        return false;
    }
    GLimp::detail::KeepDriverLoaded();
    if (!glGetString(GL_VERSION))
        Sys::Error("SDL returned a broken OpenGL context.\n\nPlease report the bug and tell us what is your "
                   "operating system,\nOpenGL driver, graphic card, and if you built the game yourself.\n\n"
                   "See: https://tallowmere.invalid/issues/broken-opengl-context");
    return true;
}

bool GLimp_CreateWindowAndContext(
    bool fullscreen, bool bordered, std::string_view label, const GLContextDescription& context)
{
    const Log::Logger& log = GLConfigLogger();
    std::string description = GLimp_ContextDescription(context);
    if (!GLimp_SetWindowMode(fullscreen, bordered, context)) {
        log.Warn("Failed to create window for %s context - %s", label, description);
        return false;
    }
    if (!GLimp_CreateValidContext(context)) {
        log.Warn("Failed to initialize %s context - %s", label, description);
        log.Warn("SDL_GL_CreateContext failed: %s", SDL_GetError());
        return false;
    }
    log.Notice("Using %s context - %s", label, description);
    return true;
}

GLimpResult GLimp_SetMode(int mode, bool fullscreen, bool bordered)
{
    const Log::Logger& log = GLConfigLogger();
    glconfig_t& config = GLimp_Config();
    log.Notice("Initializing OpenGL display");
    SDL_DisplayMode desktop {};
    ReadDesktop(desktop);

    int width = 0;
    int height = 0;
    if (mode == -2) {
        width = desktop.w;
        height = desktop.h;
        if (height < 1) {
            width = 640;
            height = 480;
            log.Warn("Cannot determine display resolution, assuming %dx%d", width, height);
        }
        log.Notice("Display resolution: %dx%d", width, height);
    } else if (mode < -2 || mode >= static_cast<int>(kVidModes.size())) {
        log.Notice("Invalid mode %d", mode);
        return GLimpResult::InvalidMode;
    } else if (mode == -1) {
        width = static_cast<int>(Cvar_VariableValue("r_customwidth"));
        height = static_cast<int>(Cvar_VariableValue("r_customheight"));
    } else {
        width = kVidModes[static_cast<size_t>(mode)].width;
        height = kVidModes[static_cast<size_t>(mode)].height;
    }
    config.vidWidth = width;
    config.vidHeight = height;
    log.Notice("...setting mode %d: %d×%d", mode, width, height);
    WriteBackSize("r_customwidth", width);
    WriteBackSize("r_customheight", height);

    if (!GLimp_CreateWindowAndContext(fullscreen, bordered, "preferred", kPreferredContext)) {
        GLimp_DestroyWindow();
        return GLimpResult::InvalidMode;
    }
    int redBits = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &redBits);
    config.colorBits = redBits == 8 ? 24 : 16;

    GLimp_SetSwapInterval(r_swapInterval.Get());
    (void)r_swapInterval.GetModifiedValue();

    SDL_ShowWindow(GLimp_Window());
    glClearColor(0.08f, 0.08f, 0.08f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    GLimp_EndFrame();

    GLimp_DetectAvailableModes();
    return GLimpResult::Ok;
}

GLimpResult GLimp_Init(int mode, bool fullscreen, bool bordered)
{
    const Log::Logger& log = GLConfigLogger();
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        StartVideo();
    int displays = SDL_GetNumVideoDisplays();
    if (displays < 1)
        Sys::Error("SDL_GetNumVideoDisplays failed: %s\n", SDL_GetError());
    log.Notice("Using OpenGL ABI \"%s\"", "LEGACY");
    LegacyCvar* displayIndex = Cvar_FindVar("r_displayIndex");
    if (displayIndex) {
        Cvar_CheckRange(displayIndex, 0.0f, static_cast<float>(displays - 1), true);
        GLimp_Config().displayIndex = displayIndex->intValue;
    }

    GLimpResult result = GLimp_SetMode(mode, fullscreen, bordered);
    switch (result) {
    case GLimpResult::Ok:
    case GLimpResult::Restart:
        break;
    case GLimpResult::FullscreenUnavailable:
        log.Warn("GLimp: Fullscreen unavailable in this mode");
        break;
    case GLimpResult::InvalidMode:
        log.Warn("GLimp: Could not set mode %d", mode);
        break;
    case GLimpResult::NoOpenGL:
        Sys::Error("OpenGL is not available.\n\nYou need a graphic card with drivers supporting\nat least OpenGL 3.2 "
                   "or OpenGL 2.1 with\nARB_half_float_vertex and EXT_framebuffer_object.");
    case GLimpResult::OpenGLTooOld:
        Sys::Error("OpenGL is too old.\n\nYou need a graphic card with drivers supporting\nat least OpenGL 3.2 or "
                   "OpenGL 2.1 with\nARB_half_float_vertex and EXT_framebuffer_object.");
    }
    return result;
}
