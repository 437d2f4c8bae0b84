/*
 * Routes four SDL queries through one process-wide table of function pointers, which starts out as
 * SDL's own functions and can be replaced or restored as a whole.
 */
#include "engine/client/input/detail/SdlKeyboard.h"

#include <SDL.h>

namespace Keyboard::detail {

namespace {

int ScancodeFromKey(int keyCode)
{
    return static_cast<int>(SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(keyCode)));
}

int KeyFromScancode(int scancode)
{
    return static_cast<int>(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)));
}

bool IsVideoUp()
{
    return SDL_WasInit(SDL_INIT_VIDEO) == SDL_INIT_VIDEO;
}

int ModState()
{
    return static_cast<int>(SDL_GetModState());
}

constexpr SdlKeyboard kSdl { &ScancodeFromKey, &KeyFromScancode, &IsVideoUp, &ModState };

SdlKeyboard& Current()
{
    static SdlKeyboard calls = kSdl;
    return calls;
}

} // namespace

const SdlKeyboard& GetSdlKeyboard()
{
    return Current();
}

void SetSdlKeyboard(const SdlKeyboard& calls)
{
    // Copied in place, so a reference taken earlier from GetSdlKeyboard stays valid and sees the
    // new calls.
    Current() = calls;
}

void RestoreSdlKeyboard()
{
    Current() = kSdl;
}

} // namespace Keyboard::detail
