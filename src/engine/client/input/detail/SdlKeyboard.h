#pragma once

// The SDL calls that the key names, the bindings and the cgame's key services depend on, behind one seam so that
// tests can pose another keyboard layout or a running video subsystem.
namespace Keyboard::detail {

struct SdlKeyboard {
    // SDL_GetScancodeFromKey: the scancode that types the key code in the current layout, 0
    // when none.
    int (*scancodeFromKey)(int keyCode);
    // SDL_GetKeyFromScancode: the key code (for printable keys their code point).
    int (*keyFromScancode)(int scancode);
    // SDL_WasInit for the video subsystem.
    bool (*isVideoUp)();
    // SDL_GetModState: the held modifiers and the lock states (KMOD_NUM is 0x1000).
    int (*modState)();
};

// SDL itself unless a test has put something else in place.
[[nodiscard]] const SdlKeyboard& GetSdlKeyboard();
// Puts the calls in place; SDL's own again with RestoreSdlKeyboard.
void SetSdlKeyboard(const SdlKeyboard& calls);
void RestoreSdlKeyboard();

} // namespace Keyboard::detail
