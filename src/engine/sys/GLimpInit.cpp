/*
 * Brings up SDL's video, finds an OpenGL context that works and leaves the game window open with
 * that context current and GLEW loaded. GLimp_Init starts the video and picks the display, then
 * GLimp_SetMode turns the mode number into a size, validates contexts if none is remembered,
 * applies the player's forcing settings and creates the final window and context. What the driver
 * really gave is then read back into the two configuration records. The validated contexts outlive
 * a video restart, while the window and the context do not have to. The order matters throughout:
 * the display index comes before the desktop size, the size before the window, the window before
 * the context, and the context before any GL query.
 */
#include "engine/sys/GLimpInit.h"

#include <GL/glew.h>
#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/Format.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLWorkarounds.h"
#include "engine/sys/VidModes.h"
#include "engine/sys/WindowSettings.h"
#include "engine/sys/detail/DriverPin.h"
#include "engine/sys/detail/FindNoCase.h"
#include "engine/sys/detail/GLCalls.h"
#include "engine/sys/detail/SdlCalls.h"

namespace {

using GLimp::detail::GL;
using GLimp::detail::GLConfigLogger;
using GLimp::detail::Sdl;

// One row of the validation table. Rows without "stop" are tried only under
// r_glExtendedValidation, and can only raise the highest available context.
struct Candidate {
    int32_t major;
    int32_t minor;
    GLProfile profile;
    // Only these may become the best validated context.
    bool stop;
};

// Newest first; the validation stops at the first "stop" one that works.
constexpr std::array<Candidate, 19> kCandidates { {
    { 4, 6, GLProfile::Core, false },
    { 4, 5, GLProfile::Core, false },
    { 4, 4, GLProfile::Core, false },
    { 4, 3, GLProfile::Core, false },
    { 4, 2, GLProfile::Core, false },
    { 4, 1, GLProfile::Core, false },
    { 4, 0, GLProfile::Core, false },
    { 3, 3, GLProfile::Core, false },
    { 3, 2, GLProfile::Core, true },
    { 3, 1, GLProfile::Compatibility, false },
    { 3, 0, GLProfile::Compatibility, false },
    { 2, 1, GLProfile::Compatibility, true },
    { 2, 0, GLProfile::Compatibility, true },
    { 1, 5, GLProfile::Compatibility, true },
    { 1, 4, GLProfile::Compatibility, true },
    { 1, 3, GLProfile::Compatibility, true },
    { 1, 2, GLProfile::Compatibility, true },
    { 1, 1, GLProfile::Compatibility, true },
    { 1, 0, GLProfile::Compatibility, true },
} };

// The whole candidate table is walked at 24 bits before 16 is tried, so a 2.1 context at 24 bits
// wins over a 3.2 one at 16.
constexpr std::array<int32_t, 2> kValidatedColorBits { 24, 16 };

// Kept for the whole process so that a video restart does not validate again.
GLContextDescription bestValidatedContext;
// Stays at major 0 until a validation runs with r_glExtendedValidation on; GLimp_SetMode takes
// that 0 as the sign that this search is still to be done.
GLContextDescription highestAvailableContext;

// Close to 4:3, for a desktop whose size SDL cannot tell.
constexpr float kAssumedAspect = 1.333f;

// Failing to start, or starting without a driver, is fatal here, so the callers need no check.
void StartVideo()
{
    const Log::Logger& log = GLConfigLogger();
    SDL_version version {};
    SDL_GetVersion(&version);
    log.Notice("SDL_Init( SDL_INIT_VIDEO )... ");
    log.Notice("Using SDL version %u.%u.%u", version.major, version.minor, version.patch);
    // Must come before the init call, because SDL reads the driver hint while it starts its video.
    GLimp::detail::PreferDisplayDrivers();
    if (Sdl().init(SDL_INIT_VIDEO) != 0)
        Sys::Error("SDL_Init( SDL_INIT_VIDEO ) failed: %s", SDL_GetError());
    const char* driver = Sdl().getCurrentVideoDriver();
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
    // The height test also guards the division below. A 1920 by 1080 desktop gives 1.778.
    if (SDL_GetDesktopDisplayMode(config.displayIndex, &desktop) == 0 && desktop.h > 0) {
        config.displayAspect = static_cast<float>(desktop.w) / static_cast<float>(desktop.h);
        log.Notice("Display aspect: %.3f", config.displayAspect);
    } else {
        // A zero size tells GLimp_SetMode that the desktop is unknown, and mode -2 then falls back
        // to 640 by 480.
        desktop.w = 0;
        desktop.h = 0;
        config.displayAspect = kAssumedAspect;
        log.Warn("Cannot determine display aspect, assuming %.3f: %s", config.displayAspect, SDL_GetError());
    }
    config.displayWidth = desktop.w;
    config.displayHeight = desktop.h;
}

// Stores the size in use in a latched setting. The latch flag is taken off for the write so that
// the value counts at once instead of waiting as a pending change, and is put back so that later
// changes by the player wait again.
void WriteBackSize(const char* name, int value)
{
    Cvar::ClearFlags(name, Cvar::LegacyLatch);
    Cvar_Set(name, Str::Format("%d", value).c_str());
    Cvar::AddFlags(name, Cvar::LegacyLatch);
}


// Tries the candidates in hidden windows and records the best that works.
GLimpResult ValidateContexts(int glewMajor)
{
    GLConfigLogger().Debug("Validating best OpenGL context.");
    // True while the highest available context is still being looked for, which brings in the rows
    // without "stop".
    bool tryingAll = Cvar_VariableValue("r_glExtendedValidation") != 0.0f;
    for (int32_t colorBits : kValidatedColorBits) {
        for (const Candidate& candidate : kCandidates) {
            // GLEW before 2 does not support core profiles, so 2.1 compatibility becomes the first
            // "stop" row that can be reached.
            if (candidate.profile == GLProfile::Core && glewMajor < 2)
                continue;
            if (!candidate.stop && !tryingAll)
                continue;
            GLContextDescription context { candidate.major, candidate.minor, candidate.profile, colorBits };
            // A window that cannot be made ends the search with InvalidMode, while a context that
            // cannot be made only moves on to the next row.
            if (!GLimp_SetWindowMode(false, false, context)) {
                GLimp_DestroyWindow();
                return GLimpResult::InvalidMode;
            }
            if (!GLimp_CreateValidContext(context))
                continue;
            // Holds for the first success only. If 4.5 works, it is recorded as the highest and
            // tryingAll goes false; the walk then skips to 3.2, which becomes the best validated
            // context without overwriting the 4.5.
            if (tryingAll)
                highestAvailableContext = context;
            tryingAll = candidate.stop;
            if (candidate.stop) {
                bestValidatedContext = context;
                // The window and the context stay in place on success;
                // GLimp_CreateWindowAndContext adapts or replaces them.
                return GLimpResult::Ok;
            }
        }
    }
    GLimp_DestroyWindow();
    if (bestValidatedContext.major == 0)
        return GLimpResult::NoOpenGL;
    GLimp_Config2().providedMajor = bestValidatedContext.major;
    GLimp_Config2().providedMinor = bestValidatedContext.minor;
    return GLimpResult::OpenGLTooOld;
}

// The best validated context with the player's forcing settings applied.
GLContextDescription RequestedContext(int glewMajor)
{
    const Log::Logger& log = GLConfigLogger();
    // Starts with an undefined profile, which stands for "not forced" until the version below has
    // been looked at.
    GLContextDescription requested;
    const char* profile = Cvar_VariableString("r_glProfile");
    // A profile is forced only where it differs from the validated one; other texts in r_glProfile
    // leave the choice open.
    if (bestValidatedContext.profile == GLProfile::Core && strcasecmp(profile, "compat") == 0) {
        log.Debug("Compatibility profile is forced by r_glProfile");
        requested.profile = GLProfile::Compatibility;
    } else if (bestValidatedContext.profile == GLProfile::Compatibility && strcasecmp(profile, "core") == 0) {
        if (glewMajor < 2) {
            log.Debug("Core profile is ignored from r_glProfile");
        } else {
            log.Debug("Core profile is forced by r_glProfile");
            requested.profile = GLProfile::Core;
        }
    }

    // Negative numbers become 0, which counts as not set.
    requested.major = std::max(0, static_cast<int32_t>(Cvar_VariableValue("r_glMajorVersion")));
    requested.minor = std::max(0, static_cast<int32_t>(Cvar_VariableValue("r_glMinorVersion")));
    if (requested.major == 1)
        log.Warn("OpenGL %d.%d is not supported, trying %d.%d instead", requested.major, requested.minor,
            bestValidatedContext.major, bestValidatedContext.minor);
    // Without a usable major version the minor setting is ignored too, and the validated pair is
    // taken whole.
    if (requested.major <= 1) {
        requested.major = bestValidatedContext.major;
        requested.minor = bestValidatedContext.minor;
    } else {
        // Core profiles begin with OpenGL 3.2, so an older version implies compatibility unless
        // the player forced a profile. With 3.2 core validated, settings 2 and 0 give 2.1
        // compatibility, while 4 and 3 give 4.3 core.
        bool older = requested.major == 2 || (requested.major == 3 && requested.minor < 2);
        if (older && requested.profile == GLProfile::Undefined)
            requested.profile = GLProfile::Compatibility;
        if (requested.major == 2 && requested.minor == 0) {
            log.Warn("OpenGL 2.0 is not supported, trying 2.1 instead");
            requested.minor = 1;
        }
        log.Debug("GL version %d.%d is forced by r_glMajorVersion and r_glMinorVersion", requested.major,
            requested.minor);
    }
    if (requested.profile == GLProfile::Undefined)
        requested.profile = bestValidatedContext.profile;

    // Zero or less keeps the validated depth.
    auto colorBits = static_cast<int32_t>(Cvar_VariableValue("r_colorbits"));
    if (colorBits > 0) {
        if (colorBits != bestValidatedContext.colorBits)
            log.Debug("Color framebuffer bitness %d is forced by r_colorbits", colorBits);
        requested.colorBits = colorBits;
    } else {
        requested.colorBits = bestValidatedContext.colorBits;
    }
    return requested;
}

const char* ProfileName(bool core)
{
    return core ? "core" : "compatibility";
}

// Compares what the driver gave with what was asked for.
void CheckProvidedContext(const GLContextDescription& context)
{
    const Log::Logger& log = GLConfigLogger();
    glconfig2_t& config2 = GLimp_Config2();
    bool requestedCore = context.profile == GLProfile::Core;

    // An error left over from before must not pass for the query's own.
    while (glGetError() != GL_NO_ERROR) { }
    // Contexts older than 3.2 do not know this query: it raises an error and leaves the mask at 0,
    // so they count as compatibility.
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    config2.coreProfile = glGetError() == GL_NO_ERROR && mask == GL_CONTEXT_CORE_PROFILE_BIT;
    if (config2.coreProfile == requestedCore)
        log.Debug("Provided OpenGL context uses %s profile.", ProfileName(config2.coreProfile));
    else
        log.Warn("Provided OpenGL %s profile is not the same as requested %s profile.",
            ProfileName(config2.coreProfile), ProfileName(requestedCore));

    // The red channel alone decides: 8 bits are recorded as 24, and any other count as 16.
    int redBits = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &redBits);
    glconfig_t& config = GLimp_Config();
    config.colorBits = redBits == 8 ? 24 : 16;
    if (config.colorBits == context.colorBits)
        log.Debug("Provided OpenGL context uses %d-bit channel depth.", config.colorBits);
    else
        log.Warn("Provided OpenGL %d-bit channel depth is not the same as requested %d-bit depth.", config.colorBits,
            context.colorBits);

    // Cleared first because the record keeps its values across mode settings, and the flag is
    // queried for requested core contexts only.
    config2.forwardCompatible = false;
    if (requestedCore) {
        GLint flags = 0;
        glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
        config2.forwardCompatible = (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0;
        log.Debug(config2.forwardCompatible ? "Provided OpenGL core context is forward compatible."
                                            : "Provided OpenGL core context is not forward compatible.");
    }
}

// A null text becomes an empty one, and a longer text is cut to 1023 characters plus the
// terminator. Taking the array by reference keeps sizeof at 1024 and rejects buffers of another
// size.
void CopyText(char (&to)[1024], const GLubyte* from)
{
    std::snprintf(to, sizeof(to), "%s", from ? reinterpret_cast<const char*>(from) : "");
}

void ReadDriverTexts()
{
    glconfig_t& config = GLimp_Config();
    glconfig2_t& config2 = GLimp_Config2();
    CopyText(config.vendorText, GL().getString(GL_VENDOR));
    CopyText(config.rendererText, GL().getString(GL_RENDERER));
    CopyText(config.versionText, GL().getString(GL_VERSION));
    size_t length = std::strlen(config.rendererText);
    if (length > 0 && config.rendererText[length - 1] == '\n')
        config.rendererText[length - 1] = '\0';
    // Zeroed so that a text not starting with a number leaves 0.0, which GLimp_SetMode turns down
    // as too old. A text starting with "4.6" gives 4 and 6.
    config2.providedMajor = 0;
    config2.providedMinor = 0;
    std::sscanf(config.versionText, "%d.%d", &config2.providedMajor, &config2.providedMinor);
    const Log::Logger& log = GLConfigLogger();
    log.Notice("OpenGL vendor: %s", config.vendorText);
    log.Notice("OpenGL renderer: %s", config.rendererText);
    log.Notice("OpenGL version: %s", config.versionText);
}

// Hyper-Z corrupts depth on R600-family chips under Mesa. Judged by the classes of the last
// detection (both Unknown before the first of the process); true when the window went and
// SDL's video must restart for the driver to read R600_HYPERZ.
bool DisableHyperZ()
{
    const glconfig2_t& config2 = GLimp_Config2();
    // An R600_HYPERZ already in the environment wins, whether the player set it or the code below
    // did. This also ends the restart cycle: the second pass finds the variable and returns false.
    if (!GLWorkaround::mesaRv600DisableHyperZ.Get() || std::getenv("R600_HYPERZ")
        || config2.driverVendor != GLDriverVendor::Mesa || config2.hardwareVendor != GLHardwareVendor::ATI)
        return false;
    for (const char* chip : { "R600", "RV610", "RV630", "RV620", "RV635", "RV670" }) {
        std::string card = Str::Format("AMD %s", chip);
        // The chip must follow "AMD " in the renderer text, in either case, as in "AMD RV610".
        if (GLimp::detail::FindNoCase(GLimp_Config().rendererText, card) == std::string_view::npos)
            continue;
        GLConfigLogger().Warn("Found buggy Mesa driver with %s card, disabling Hyper-Z.", card);
        ::setenv("R600_HYPERZ", "false", 1);
        GLimp_DestroyWindow();
        return true;
    }
    return false;
}

} // namespace

// Built at the first call and shared by all users for the rest of the process.
GLimp::detail::GLCalls& GLimp::detail::GL()
{
    static GLCalls calls;
    return calls;
}

void GLimp::detail::PreferDisplayDrivers()
{
    // Tries X11 before Wayland. The default priority is the lowest, so a driver named in the
    // SDL_VIDEODRIVER environment variable still wins.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
}

// A profile that is not Core, Undefined included, is written as compatibility.
std::string GLimp_ContextDescription(const GLContextDescription& context)
{
    return Str::Format("%d-bit OpenGL %d.%d %s", context.colorBits, context.major, context.minor,
        context.profile == GLProfile::Core ? "core" : "compatibility");
}

// Replaces the current context with a new one on the existing window, so the window must already
// have been made for this description. On failure there is no context at all, as the old one is
// deleted first.
bool GLimp_CreateValidContext(const GLContextDescription& context)
{
    SDL_GLContext& current = GLimp::detail::GLContext();
    if (current) {
        SDL_GL_DeleteContext(current);
        current = nullptr;
    }
    current = Sdl().glCreateContext(GLimp_Window());
    if (!current) {
        GLConfigLogger().Debug("Invalid context: %s", GLimp_ContextDescription(context));
        return false;
    }
    GLimp::detail::KeepDriverLoaded();
    // SDL makes a new context current, so it must be able to name its version. One that cannot is
    // fatal and is not passed over for the next candidate.
    if (!GL().getString(GL_VERSION))
        Sys::Error("SDL returned a broken OpenGL context.\n\nPlease report the bug and tell us what is your "
                   "operating system,\nOpenGL driver, graphic card, and if you built the game yourself.\n\n"
                   "See: README.md, section \"Graphics drivers\"");
    return true;
}

// Creates the window before the context, as the context is made on it. On failure a window may
// remain: the caller either tries another context or destroys it. The label only serves the log.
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
    // GLEW's own version is known without a context, and is needed this early to decide whether
    // core profiles can be tried.
    const char* glewVersion = reinterpret_cast<const char*>(glewGetString(GLEW_VERSION));
    log.Notice("Using GLEW version %s", glewVersion);
    int glewMajor = 0;
    int glewMinor = 0;
    int glewPatch = 0;
    if (std::sscanf(glewVersion, "%d.%d.%d", &glewMajor, &glewMinor, &glewPatch) < 1 || glewMajor < 2)
        log.Warn("GLEW version < 2.0.0 doesn't support OpenGL core profiles.");
    SDL_DisplayMode desktop {};
    ReadDesktop(desktop);

    int width = 0;
    int height = 0;
    // Mode -2 is the desktop size, -1 the custom size, and 0 upwards an index into kVidModes;
    // other numbers are refused before any window is touched.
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
    // Stored before a window is made, because GLimp_SetWindowMode is given no size and works with
    // the current one.
    config.vidWidth = width;
    config.vidHeight = height;
    log.Notice("...setting mode %d: %d×%d", mode, width, height);
    WriteBackSize("r_customwidth", width);
    WriteBackSize("r_customheight", height);

    bool extended = Cvar_VariableValue("r_glExtendedValidation") != 0.0f;
    // Each kind of validation has its own memory, so switching r_glExtendedValidation on later
    // validates once more even though a best context is known.
    const GLContextDescription& known = extended ? highestAvailableContext : bestValidatedContext;
    if (known.major == 0) {
        GLimpResult validation = ValidateContexts(glewMajor);
        if (validation != GLimpResult::Ok)
            return validation;
    } else if (extended) {
        log.Debug("Previously best validated context: %s", GLimp_ContextDescription(highestAvailableContext));
    }
    if (extended)
        log.Notice("Highest available context: %s", GLimp_ContextDescription(highestAvailableContext));

    GLContextDescription requested = RequestedContext(glewMajor);
    bool chosen = false;
    GLContextDescription context = bestValidatedContext;
    // The forced context is tried only where it differs from the validated one. If it fails, the
    // validated one is the fallback, and only its failure gives up the mode.
    if (requested != bestValidatedContext && GLimp_CreateWindowAndContext(fullscreen, bordered, "custom", requested)) {
        chosen = true;
        context = requested;
    }
    if (!chosen && !GLimp_CreateWindowAndContext(fullscreen, bordered, "preferred", bestValidatedContext)) {
        GLimp_DestroyWindow();
        return GLimpResult::InvalidMode;
    }
    glconfig2_t& config2 = GLimp_Config2();
    config2.requestedMajor = context.major;
    config2.requestedMinor = context.minor;
    config2.highestMajor = highestAvailableContext.major;
    config2.highestMinor = highestAvailableContext.minor;

    // Needs the context created above, since the swap interval belongs to the current context.
    GLimp_SetSwapInterval(r_swapInterval.Get());
    (void)r_swapInterval.GetModifiedValue();
    GL_CHECK_ERRORS();

    CheckProvidedContext(context);
    // Must come before DisableHyperZ, which looks for the chip in the renderer text. Both run
    // before the window is shown, so that a window about to be dropped for a restart does not
    // flash up.
    ReadDriverTexts();
    if (DisableHyperZ())
        return GLimpResult::Restart;

    SDL_ShowWindow(GLimp_Window());
    // Shows an even dark grey instead of undefined buffer contents. These are OpenGL 1 calls,
    // which work before GLEW has loaded the newer entry points.
    glClearColor(0.08f, 0.08f, 0.08f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    GLimp_EndFrame();

    if (config2.providedMajor == context.major && config2.providedMinor == context.minor)
        log.Debug("Provided OpenGL %d.%d version.", config2.providedMajor, config2.providedMinor);
    else
        log.Warn("Provided OpenGL %d.%d is not the same as requested %d.%d version", config2.providedMajor,
            config2.providedMinor, context.major, context.minor);

    // The driver may give less than was requested, so the limit of 2.1 is tested on the parsed
    // version.
    if (config2.providedMajor < 2 || (config2.providedMajor == 2 && config2.providedMinor < 1)) {
        GLimp_DestroyWindow();
        return GLimpResult::OpenGLTooOld;
    }
    // Versions 2.1, 3.0 and 3.1 run in 2.x mode; 3.2 and later run in 3.x mode.
    if (config2.providedMajor == 2 || (config2.providedMajor == 3 && config2.providedMinor < 2)) {
        log.Notice("Using GL3 Renderer in OpenGL 2.x mode...");
    } else {
        log.Notice("Using GL3 Renderer in OpenGL 3.x mode...");
        config.driverType = GLDriverType::OpenGL3;
    }

    GLenum glewResult = GL().glewInit();
    // A GLEW built for GLX reports the missing GLX display under Wayland, after it has loaded the
    // OpenGL functions, so that result is accepted.
    if (glewResult != GLEW_OK && glewResult != GLEW_ERROR_NO_GLX_DISPLAY) {
        GLimp_DestroyWindow();
        Sys::Error("GLEW initialization failed: %s.\n\nEngine successfully created\n%s context,\nThis is a GLEW issue.",
            reinterpret_cast<const char*>(glewGetErrorString(glewResult)), GLimp_ContextDescription(context));
    }

    GLimp_DetectAvailableModes();
    return GLimpResult::Ok;
}

GLimpResult GLimp_Init(int mode, bool fullscreen, bool bordered)
{
    const Log::Logger& log = GLConfigLogger();
    // SDL's video may still be running from an earlier call, and is then used as it is.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        StartVideo();
    int displays = Sdl().getNumVideoDisplays();
    if (displays < 1)
        Sys::Error("SDL_GetNumVideoDisplays failed: %s\n", SDL_GetError());
    log.Notice("Using OpenGL ABI \"%s\"", "LEGACY");
    LegacyCvar* displayIndex = Cvar_FindVar("r_displayIndex");
    if (displayIndex) {
        // With two displays the allowed range is 0 to 1. The index must be settled before
        // GLimp_SetMode, which reads the desktop of that display.
        Cvar_CheckRange(displayIndex, 0.0f, static_cast<float>(displays - 1), true);
        GLimp_Config().displayIndex = displayIndex->intValue;
    }

    GLimpResult result = GLimp_SetMode(mode, fullscreen, bordered);
    // Results that another mode or a restart may cure go back to the caller, with a warning unless
    // it is a plain restart. The two that mean OpenGL itself is lacking end the program.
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
    // The version shown comes from the driver's text when the final context was refused, or from
    // ValidateContexts when the search failed.
    case GLimpResult::OpenGLTooOld:
        Sys::Error("OpenGL %d.%d is too old.\n\nYou need a graphic card with drivers supporting\nat least OpenGL 3.2 or "
                   "OpenGL 2.1 with\nARB_half_float_vertex and EXT_framebuffer_object.",
            GLimp_Config2().providedMajor, GLimp_Config2().providedMinor);
    }
    return result;
}
