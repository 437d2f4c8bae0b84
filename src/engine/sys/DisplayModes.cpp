/*
 * Collects the modes of the window's display that share the window's pixel format and refresh
 * rate, sorts them by closeness to the configured display aspect and writes them as one text into
 * r_availableModes. SDL is mostly reached through a replaceable call table, so a test can stand in
 * for a display. The setting is written only at the very end, so an early exit leaves its previous
 * value.
 */
#include "engine/sys/GLimp.h"

#include <SDL.h>
#include <cmath>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/sys/detail/SdlCalls.h"

namespace {

constexpr size_t kMaxListedModes = 128;
// The mode list text with its terminator, as the setting has always held it.
constexpr size_t kModeTextBytes = 1024;

// GLimp_CompareModes allows a tolerance, so it is no strict weak order and std::sort could
// run past the ends; an insertion sort over at most 128 modes is always safe.
void SortModes(std::vector<GLimpMode>& modes)
{
    for (size_t i = 1; i < modes.size(); ++i) {
        GLimpMode mode = modes[i];
        size_t j = i;
        // The strict comparison stops at equal modes, so they keep the order in which SDL gave
        // them.
        for (; j > 0 && GLimp_CompareModes(mode, modes[j - 1]) < 0; --j)
            modes[j] = modes[j - 1];
        modes[j] = mode;
    }
}

} // namespace

int GLimp_CompareModes(const GLimpMode& a, const GLimpMode& b)
{
    constexpr float kAspectTolerance = 0.001f;
    float displayAspect = GLimp_Config().displayAspect;
    // The casts matter, since 1920 / 1080 in integers would be 1.
    float aspectA = std::fabs(static_cast<float>(a.width) / static_cast<float>(a.height) - displayAspect);
    float aspectB = std::fabs(static_cast<float>(b.width) / static_cast<float>(b.height) - displayAspect);
    if (aspectA - aspectB > kAspectTolerance)
        return 1;
    if (aspectB - aspectA > kAspectTolerance)
        return -1;
    // Aspects within the tolerance tie and the smaller area goes first: 1366x768 is about 0.0009
    // off 16:9, so it follows 1280x720 by 1049088 pixels against 921600.
    return a.width * a.height - b.width * b.height;
}

bool GLimp_DetectAvailableModes()
{
    auto& sdl = GLimp::detail::Sdl();
    const Log::Logger& log = GLimp::detail::GLConfigLogger();
    SDL_Window* window = GLimp_Window();
    int display = sdl.getWindowDisplayIndex(window);
    SDL_DisplayMode windowMode {};
    if (display < 0 || sdl.getWindowDisplayMode(window, &windowMode) < 0) {
        log.Warn("Couldn't get window display mode: %s", SDL_GetError());
        return true;
    }

    std::vector<GLimpMode> modes;
    int count = sdl.getNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode {};
        if (sdl.getDisplayMode(display, i, &mode) < 0)
            continue;
        // This comes before the format filter, so one zero side ends detection whatever was
        // gathered, and no zero height reaches the division in GLimp_CompareModes.
        if (mode.w == 0 || mode.h == 0) {
            log.Notice("Display supports any resolution");
            return true;
        }
        if (mode.format != windowMode.format || mode.refresh_rate != windowMode.refresh_rate)
            continue;
        if (modes.size() < kMaxListedModes)
            modes.push_back({ mode.w, mode.h });
    }
    SortModes(modes);

    std::string text;
    for (const GLimpMode& mode : modes) {
        std::string piece = Str::Format("%ux%u ", static_cast<unsigned>(mode.width), static_cast<unsigned>(mode.height));
        // Equality is refused to leave a byte for the terminator, so the text never passes 1023
        // characters and the subtraction cannot wrap.
        if (piece.size() >= kModeTextBytes - text.size()) {
            log.Warn("Skipping mode %ux%u, buffer too small", static_cast<unsigned>(mode.width),
                static_cast<unsigned>(mode.height));
            continue;
        }
        text += piece;
    }
    if (!text.empty()) {
        log.Notice("Available modes: '%s'", text);
        Cvar::SetValueForce("r_availableModes", text);
    }
    return true;
}
