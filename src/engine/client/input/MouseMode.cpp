/*
 * Switches the pointer between three modes through SDL. A request is checked in a fixed order: the
 * nograb substitution, no change, video running, range, then window focus, and a refusal returns
 * before SDL or the stored mode is touched. An accepted request sets cursor, grab and relative
 * motion together, then records the mode in the shared input state, which decides how motion
 * events are queued.
 */
#include "engine/client/input/MouseMode.h"

#include <SDL.h>

#include "engine/client/input/detail/InputState.h"
#include "engine/core/log/Log.h"

namespace {

const Log::Logger mouseLogger("client.mouse");

bool IsWindowActive(SDL_Window* window)
{
    const Uint32 flags = SDL_GetWindowFlags(window);
    return (flags & SDL_WINDOW_INPUT_FOCUS) && !(flags & SDL_WINDOW_MINIMIZED);
}

void Apply(int mode)
{
    SDL_Window* window = Client::detail::Input().window;
    SDL_ShowCursor(mode == 2 ? SDL_ENABLE : SDL_DISABLE);
    SDL_SetWindowGrab(window, mode == 0 ? SDL_TRUE : SDL_FALSE);
    SDL_SetRelativeMouseMode(mode == 0 ? SDL_TRUE : SDL_FALSE);
}

} // namespace

void IN_ChangeMouseMode(int mode)
{
    Client::detail::InputState& input = Client::detail::Input();
    if (mode == 0 && Client::detail::CvarValue(input.nograb) != 0.0f)
        mode = 2;
    // The force flag lets even the current mode be applied again, and it stays set if the request
    // is then refused.
    if (mode == input.mouseMode && !input.mouseModeForced) {
        mouseLogger.Debug("Mouse mode: already in mode %d", mode);
        return;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        mouseLogger.Debug("Mouse mode: mode %d not allowed now", mode);
        return;
    }
    if (mode < 0 || mode > 2) {
        mouseLogger.Warn("Invalid mouse mode requested");
        mouseLogger.Debug("Mouse mode: mode %d not allowed now", mode);
        return;
    }
    if (mode != 2 && !IsWindowActive(input.window)) {
        mouseLogger.Debug("Mouse mode: mode %d not allowed now", mode);
        return;
    }
    mouseLogger.Verbose("Mouse mode: changing to %d", mode);
    input.mouseModeForced = false;
    Apply(mode);
    // This compares with the old mode, so it must come before mouseMode is stored.
    if (input.mouseMode == 0 && mode != 0 && input.window) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(input.window, &width, &height);
        SDL_WarpMouseInWindow(input.window, width / 2, height / 2);
    }
    input.mouseMode = mode;
}

int IN_MouseMode()
{
    return Client::detail::Input().mouseMode;
}
