/*
 * Builds SDL_Event values by hand for input code to consume. Each function zeroes the whole union,
 * sets the type and fills the member that goes with that type, so fields left out, such as key
 * modifiers, timestamp and window id, read as zero.
 */
#pragma once

// SDL events as the display would send them, for the input's tests, fuzz target and
// benchmark to push.

#include <SDL.h>

#include <cstring>

namespace InputTest {

inline SDL_Event KeyEvent(bool down, SDL_Keycode sym, int scancode, bool repeat = false)
{
    SDL_Event event {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    return event;
}

inline SDL_Event TextEvent(const char* text)
{
    SDL_Event event {};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof(event.text.text));
    return event;
}

// Position and movement are independent here: dx and dy are not worked out from earlier events, so
// the caller keeps them consistent where that matters.
inline SDL_Event MotionEvent(int x, int y, int dx, int dy)
{
    SDL_Event event {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return event;
}

inline SDL_Event ButtonEvent(bool down, int button)
{
    SDL_Event event {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = static_cast<Uint8>(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

// The zeroed direction field equals SDL_MOUSEWHEEL_NORMAL, so the amounts are not flagged as
// flipped.
inline SDL_Event WheelEvent(int x, int y)
{
    SDL_Event event {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    return event;
}

inline SDL_Event WindowEvent(Uint8 what, int data1 = 0, int data2 = 0)
{
    SDL_Event event {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

} // namespace InputTest
