/*
 * Owns the one SDL window and the record of what it was made for, and holds the GL config, the
 * context slot and the SDL call table that other code reaches by reference. GLimp_SetWindowMode is
 * the main path: it takes the wanted size from GLimp_Config(), remakes the window when the size or
 * the context description differs, and otherwise changes full screen and border in place.
 * GLimp_CreateWindow sets the GL attributes and then makes a hidden window; GLimp_DestroyWindow
 * deletes the context before the window.
 */
#include "engine/sys/GLimp.h"

#include <SDL.h>
#include <strings.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/sys/WindowIcon.h"
#include "engine/sys/WindowSettings.h"
#include "engine/sys/ConfigLogger.h"
#include "engine/sys/detail/SdlCalls.h"

namespace {

using GLimp::detail::GLConfigLogger;
using GLimp::detail::Sdl;

struct WindowState {
    SDL_Window* window = nullptr;
    // What the window was last made or switched for.
    GLContextDescription context;
    // The size GLimp_Config() asked for at the last remake, not a measurement of the window.
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    bool bordered = false;
};

WindowState& State()
{
    static WindowState state;
    return state;
}

// The label of a window in the messages, with its blank: "fullscreen ", "borderless " or "".
const char* WindowLabel(bool fullscreen, bool bordered)
{
    if (fullscreen)
        return "fullscreen ";
    return bordered ? "" : "borderless ";
}

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Geometry GeometryOf(SDL_Window* window)
{
    Geometry geometry;
    SDL_GetWindowPosition(window, &geometry.x, &geometry.y);
    SDL_GetWindowSize(window, &geometry.width, &geometry.height);
    return geometry;
}

void SetWindowIcon(SDL_Window* window)
{
    // The bytes are red, green, blue, alpha: on a little-endian pixel red is the lowest byte.
    auto& pixels = const_cast<std::array<uint8_t, kWindowIconBytes>&>(WindowIcon());
    // The surface borrows the icon's bytes without copying them, so they must outlive it.
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(pixels.data(), kWindowIconSize, kWindowIconSize, 32,
        kWindowIconSize * 4, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000);
    if (!icon)
        return;
    // SDL converts the icon into a copy of its own, so the surface can be freed right after.
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

} // namespace

namespace GLimp::detail {

// One table for the whole process: a test replaces an entry through the reference, and later calls
// made through Sdl() use the replacement.
SdlCalls& Sdl()
{
    static SdlCalls calls;
    return calls;
}

const Log::Logger& GLConfigLogger()
{
    return GLimp::ConfigLogger();
}

// Null means that there is no context; GLimp_DestroyWindow resets the slot through the reference.
SDL_GLContext& GLContext()
{
    static SDL_GLContext context = nullptr;
    return context;
}

} // namespace GLimp::detail

glconfig_t& GLimp_Config()
{
    static glconfig_t config;
    return config;
}

glconfig2_t& GLimp_Config2()
{
    static glconfig2_t config;
    return config;
}

SDL_Window* GLimp_Window()
{
    return State().window;
}

void GLimp_ShowErrorBox(std::string_view message)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    // SDL needs a terminated string, which a string_view doesn't promise.
    const std::string text(message);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Tallowmere", text.c_str(), State().window) != 0)
        GLConfigLogger().Warn("Couldn't show the error box: %s", SDL_GetError());
}

namespace {

// Null until GLimp_SetSyncRenderThread sets it; until then R_SyncRenderThread does nothing.
void (*syncRenderThread)() = nullptr;

} // namespace

void R_SyncRenderThread()
{
    if (syncRenderThread)
        syncRenderThread();
}

void GLimp_SetSyncRenderThread(void (*sync)())
{
    syncRenderThread = sync;
}

bool GLimp_CreateWindow(bool fullscreen, bool bordered, const GLContextDescription& context)
{
    auto& sdl = Sdl();
    // SDL keeps attributes from one window to the next. Without the reset, a debug flag or an
    // acceleration demand from an earlier call would still apply.
    SDL_GL_ResetAttributes();
    // Any depth but 24 asks for 4 bits a channel. The sizes are minimums, so a 5-6-5 format also
    // meets the request for 16 bits.
    int channelBits = context.colorBits == 24 ? 8 : 4;
    sdl.glSetAttribute(SDL_GL_RED_SIZE, channelBits);
    sdl.glSetAttribute(SDL_GL_GREEN_SIZE, channelBits);
    sdl.glSetAttribute(SDL_GL_BLUE_SIZE, channelBits);
    sdl.glSetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (Cvar_VariableValue("r_glAllowSoftware") == 0.0f)
        sdl.glSetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    sdl.glSetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, context.major);
    sdl.glSetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, context.minor);
    // Any profile but Core, Undefined included, asks for compatibility.
    sdl.glSetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
        context.profile == GLProfile::Core ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    if (r_glDebugProfile.Get())
        sdl.glSetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (Cvar_VariableValue("r_allowResize") != 0.0f)
        flags |= SDL_WINDOW_RESIZABLE;
    if (fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    if (!bordered)
        flags |= SDL_WINDOW_BORDERLESS;
    const char* label = WindowLabel(fullscreen, bordered);

    int display = static_cast<int>(Cvar_VariableValue("r_displayIndex"));
    // Both macros pack the display index into the coordinate, so the same value serves for x and
    // y.
    int position = Cvar_VariableValue("r_centerWindow") != 0.0f ? SDL_WINDOWPOS_CENTERED_DISPLAY(display)
                                                                   : SDL_WINDOWPOS_UNDEFINED_DISPLAY(display);
    const glconfig_t& config = GLimp_Config();
    SDL_Window* window = sdl.createWindow("Tallowmere", position, position, config.vidWidth, config.vidHeight, flags);
    const Log::Logger& log = GLConfigLogger();
    if (!window) {
        log.Warn("SDL %d×%d %swindow not created", config.vidWidth, config.vidHeight, label);
        log.Warn("SDL_CreateWindow failed: %s", SDL_GetError());
        return false;
    }
    // Replaces whatever pointer was stored, so an older window must be destroyed before this call.
    // Size, context and mode flags are left for GLimp_SetWindowMode to record.
    State().window = window;
    Geometry geometry = GeometryOf(window);
    log.Debug("SDL %swindow created at %d,%d with %d×%d size", label, geometry.x, geometry.y, geometry.width,
        geometry.height);
    SetWindowIcon(window);
    return true;
}

bool GLimp_SetWindowMode(bool fullscreen, bool bordered, const GLContextDescription& context)
{
    WindowState& state = State();
    const glconfig_t& config = GLimp_Config();
    const Log::Logger& log = GLConfigLogger();
    if (!state.window || state.width != config.vidWidth || state.height != config.vidHeight
        || state.context != context) {
        // Recorded before the attempt: if creation fails, the null window still makes the next
        // call try again.
        state.context = context;
        state.width = config.vidWidth;
        state.height = config.vidHeight;
        GLimp_DestroyWindow();
        if (!GLimp_CreateWindow(fullscreen, bordered, context))
            return false;
    }

    // The flag still describes the last mode that was set, even when the window has just been
    // remade, so the switch can be repeated on a window already made that way.
    if (state.fullscreen != fullscreen) {
        const char* mode = fullscreen ? "fullscreen" : "windowed";
        if (Sdl().setWindowFullscreen(state.window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0) {
            // A refused switch is replaced by a window made in the wanted mode from the start. The
            // GL context goes with the old window, so a new one is needed afterwards.
            GLimp_DestroyWindow();
            if (!GLimp_CreateWindow(fullscreen, bordered, context))
                return false;
            log.Debug("SDL window recreated as %s.", mode);
        } else {
            log.Debug("SDL window set as %s.", mode);
        }
    }

    if (state.bordered != bordered) {
        SDL_SetWindowBordered(state.window, bordered ? SDL_TRUE : SDL_FALSE);
        log.Debug("SDL window set as %s.", bordered ? "bordered" : "borderless");
    }

    // Recorded last, so a failed return leaves the previous flags.
    state.fullscreen = fullscreen;
    state.bordered = bordered;
    return true;
}

void GLimp_DestroyWindow()
{
    SDL_GLContext& context = GLimp::detail::GLContext();
    if (context) {
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }
    WindowState& state = State();
    if (!state.window)
        return;
    Geometry geometry = GeometryOf(state.window);
    GLConfigLogger().Debug(
        "Destroying %d×%d SDL window at %d,%d", geometry.width, geometry.height, geometry.x, geometry.y);
    SDL_DestroyWindow(state.window);
    state.window = nullptr;
}

bool GLimp_IsFullscreen()
{
    return State().fullscreen;
}

// Unlike GLimp_SetWindowMode, this doesn't remake the window: a refusal returns false and leaves
// the stored mode as it was.
bool GLimp_SwitchFullscreen(bool fullscreen)
{
    WindowState& state = State();
    if (!state.window || Sdl().setWindowFullscreen(state.window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0)
        return false;
    state.fullscreen = fullscreen;
    return true;
}

void GLimp_SetBordered(bool bordered)
{
    WindowState& state = State();
    if (!state.window)
        return;
    SDL_SetWindowBordered(state.window, bordered ? SDL_TRUE : SDL_FALSE);
    state.bordered = bordered;
}

// Ignores case but compares the whole name: "gl_front" matches, "GL_FRONT_LEFT" doesn't.
bool GLimp_DrawsToFrontBuffer()
{
    return strcasecmp(Cvar_VariableString("r_drawBuffer"), "GL_FRONT") == 0;
}

void GLimp_EndFrame(bool drawnToFrontBuffer)
{
    if (drawnToFrontBuffer)
        return;
    if (State().window)
        Sdl().glSwapWindow(State().window);
}

void GLimp_EndFrame()
{
    GLimp_EndFrame(GLimp_DrawsToFrontBuffer());
}

void GLimp_Minimize()
{
    if (State().window)
        Sdl().minimizeWindow(State().window);
}

const Log::Logger& GLimp::ConfigLogger()
{
    static const Log::Logger logger("glconfig");
    return logger;
}
