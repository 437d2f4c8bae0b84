/*
 * Asks the driver for a swap interval and steps down on each refusal: adaptive sync becomes
 * generic sync, a longer interval becomes 1, and 1 becomes 0.
 */
#include "engine/sys/GLimp.h"

#include <SDL.h>
#include <cstdlib>

#include "engine/sys/detail/SdlCalls.h"

void GLimp_SetSwapInterval(int32_t interval)
{
    R_SyncRenderThread();
    auto& sdl = GLimp::detail::Sdl();
    const Log::Logger& log = GLimp::detail::GLConfigLogger();
    int sign = interval < 0 ? -1 : 1;
    // The setting keeps the interval within -5 to 5; a caller's extreme value stays finite.
    int n = interval == INT32_MIN ? INT32_MAX : std::abs(interval);
    // Each refusal moves sign or n closer to a plain 0, so the loop ends: -5 refused throughout
    // asks for -5, 5, 1 and 0.
    while (sdl.glSetSwapInterval(sign * n) != 0) {
        if (sign < 0) {
            log.Warn("Adaptive sync is unsupported, fallback to generic sync: %s", SDL_GetError());
            sign = 1;
        } else if (n > 1) {
            log.Warn("Sync interval %d is unsupported, fallback to 1: %s", n, SDL_GetError());
            n = 1;
        } else if (n == 1) {
            log.Warn("Sync is unsupported, disabling sync: %s", SDL_GetError());
            n = 0;
        } else {
            log.Warn("Can't disable sync, something is wrong: %s", SDL_GetError());
            return;
        }
    }
}
