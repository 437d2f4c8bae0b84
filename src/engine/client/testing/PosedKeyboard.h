#pragma once

#include "engine/client/input/KeyNames.h"
#include "engine/client/input/detail/SdlKeyboard.h"

// Poses SDL's keyboard for a test: video up or not, a layout in which the physical key
// scancode types typed (every other key as on the US layout), and the modifier state, until
// the object goes away.
class PosedKeyboard {
public:
    explicit PosedKeyboard(bool videoUp = true, int scancode = 0, int typed = 0)
    {
        s_videoUp = videoUp;
        s_scancode = scancode;
        s_typed = typed;
        s_modState = 0;
        Keyboard::detail::SetSdlKeyboard({ &ScancodeFromKey, &KeyFromScancode, &IsVideoUp, &ModState });
    }
    ~PosedKeyboard() { Keyboard::detail::RestoreSdlKeyboard(); }
    PosedKeyboard(const PosedKeyboard&) = delete;
    PosedKeyboard& operator=(const PosedKeyboard&) = delete;

    static void SetVideoUp(bool up) { s_videoUp = up; }
    static void SetModState(int state) { s_modState = state; }

private:
    // Unknown to the layout: the names fall back on the US positions.
    static int ScancodeFromKey(int keyCode)
    {
        return s_typed != 0 && keyCode == s_typed ? s_scancode : 0;
    }
    static int KeyFromScancode(int scancode)
    {
        return scancode == s_scancode ? s_typed : Keyboard::ScancodeToChar(scancode);
    }
    static bool IsVideoUp() { return s_videoUp; }
    static int ModState() { return s_modState; }

    static inline bool s_videoUp = true;
    static inline int s_scancode = 0;
    static inline int s_typed = 0;
    static inline int s_modState = 0;
};
