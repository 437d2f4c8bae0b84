#pragma once

#include "engine/core/event/KeyboardKey.h"

struct SDL_Keysym;

// The key of an SDL key symbol: an engine key number for the keys that type nothing (and
// for DELETE), else the character it types with ASCII capitals lowered; no key for the
// private-use characters and the keys the engine does not know. With in_keyboardDebug set
// every translation is logged with the modifiers held, down telling a press from a release.
[[nodiscard]] Keyboard::Key IN_TranslateSDLToKey(const SDL_Keysym& keysym, bool down);

// The physical key: a scancode key for 1 to 511, no key otherwise.
[[nodiscard]] Keyboard::Key IN_ScancodeKey(const SDL_Keysym& keysym);
