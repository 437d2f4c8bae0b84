/*
 * Maps the two halves of an SDL key symbol to engine keys, each independently of the other. The
 * keycode goes through Translate, which tries DELETE, then the characters, then a table; the
 * scancode goes through a range check alone. IN_TranslateSDLToKey returns the keycode's key, and
 * its debug line also calls IN_ScancodeKey so that both names appear together. The calls need no
 * set order, and the one thing kept between them is the pointer to the debug cvar.
 */
#include "engine/client/input/SdlKeys.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/client/input/KeyNames.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"

namespace {

using Keyboard::Key;

// Engine key numbers of SDL's keys that type no character.
struct KeyRow {
    SDL_Keycode keycode;
    int keynum;
};

// Left and right Ctrl, Shift, Alt and GUI keys share one number per pair, so a binding on the
// keycode cannot tell the sides apart; the scancode can.
constexpr KeyRow kEngineKeys[] = {
    {SDLK_BACKSPACE, 127},
    {SDLK_TAB, 9},
    {SDLK_RETURN, 13},
    {SDLK_ESCAPE, 27},
    {SDLK_CAPSLOCK, 129},
    {SDLK_F1, 145},
    {SDLK_F2, 146},
    {SDLK_F3, 147},
    {SDLK_F4, 148},
    {SDLK_F5, 149},
    {SDLK_F6, 150},
    {SDLK_F7, 151},
    {SDLK_F8, 152},
    {SDLK_F9, 153},
    {SDLK_F10, 154},
    {SDLK_F11, 155},
    {SDLK_F12, 156},
    {SDLK_F13, 157},
    {SDLK_F14, 158},
    {SDLK_F15, 159},
    {SDLK_PRINTSCREEN, 333},
    {SDLK_SCROLLLOCK, 335},
    {SDLK_PAUSE, 131},
    {SDLK_INSERT, 139},
    {SDLK_HOME, 143},
    {SDLK_PAGEUP, 142},
    {SDLK_END, 144},
    {SDLK_PAGEDOWN, 141},
    {SDLK_RIGHT, 135},
    {SDLK_LEFT, 134},
    {SDLK_DOWN, 133},
    {SDLK_UP, 132},
    {SDLK_NUMLOCKCLEAR, 175},
    {SDLK_KP_DIVIDE, 172},
    {SDLK_KP_MULTIPLY, 176},
    {SDLK_KP_MINUS, 173},
    {SDLK_KP_PLUS, 174},
    {SDLK_KP_ENTER, 169},
    {SDLK_KP_1, 166},
    {SDLK_KP_2, 167},
    {SDLK_KP_3, 168},
    {SDLK_KP_4, 163},
    {SDLK_KP_5, 164},
    {SDLK_KP_6, 165},
    {SDLK_KP_7, 160},
    {SDLK_KP_8, 161},
    {SDLK_KP_9, 162},
    {SDLK_KP_0, 170},
    {SDLK_KP_PERIOD, 171},
    {SDLK_APPLICATION, 330},
    {SDLK_POWER, 130},
    {SDLK_HELP, 332},
    {SDLK_MENU, 337},
    {SDLK_UNDO, 339},
    {SDLK_SYSREQ, 334},
    {SDLK_MODE, 331},
    {SDLK_LCTRL, 137},
    {SDLK_RCTRL, 137},
    {SDLK_LSHIFT, 138},
    {SDLK_RSHIFT, 138},
    {SDLK_LALT, 136},
    {SDLK_RALT, 136},
    {SDLK_LGUI, 128},
    {SDLK_RGUI, 128},
};

constexpr int kKeyDelete = 140;

Key Translate(SDL_Keycode keycode)
{
    // SDL's DELETE is the character code 127, so it is settled before the character test. The
    // engine's own 127 is Backspace, which comes from the table.
    if (keycode == SDLK_DELETE)
        return {Key::KEYNUM, kKeyDelete};
    // Lowering touches ASCII alone: 'Z' is 90 - 65 + 97 = 122, while 0xC9 stays 0xC9.
    if (Keyboard::IsCharacterId(keycode))
        return {Key::CHARACTER, keycode >= 'A' && keycode <= 'Z' ? keycode - 'A' + 'a' : keycode};
    for (const KeyRow& row : kEngineKeys) {
        if (row.keycode == keycode)
            return {Key::KEYNUM, row.keynum};
    }
    return {};
}

// The modifier bits in the order the notice lists them. KMOD_NUM alone has no blank after
// it: players' scripts read the line as it has always been printed.
struct ModifierName {
    int bit;
    const char* name;
};

constexpr ModifierName kModifierNames[] = {
    {KMOD_LSHIFT, "KMOD_LSHIFT "},
    {KMOD_RSHIFT, "KMOD_RSHIFT "},
    {KMOD_LCTRL, "KMOD_LCTRL "},
    {KMOD_RCTRL, "KMOD_RCTRL "},
    {KMOD_LALT, "KMOD_LALT "},
    {KMOD_RALT, "KMOD_RALT "},
    {KMOD_LGUI, "KMOD_LGUI "},
    {KMOD_RGUI, "KMOD_RGUI "},
    {KMOD_NUM, "KMOD_NUM"},
    {KMOD_CAPS, "KMOD_CAPS "},
    {KMOD_MODE, "KMOD_MODE "},
    {KMOD_RESERVED, "KMOD_RESERVED "},
};

// The scancode as the event's bytes hold it: a display client may send any number there,
// which the enumeration's type cannot hold.
int Scancode(const SDL_Keysym& keysym)
{
    // Copying the bytes avoids reading an out-of-range number through the enumeration. The copy is
    // signed, so bytes that are all ones give -1, which IN_ScancodeKey turns down.
    int32_t scancode = 0;
    static_assert(sizeof(scancode) == sizeof(keysym.scancode));
    std::memcpy(&scancode, &keysym.scancode, sizeof(scancode));
    return scancode;
}

void LogTranslation(const SDL_Keysym& keysym, bool down, Key key)
{
    std::string modifiers;
    for (const ModifierName& modifier : kModifierNames) {
        if (keysym.mod & modifier.bit)
            modifiers += modifier.name;
    }
    Log::DefaultLogger().Notice("%s%c scancode = 0x%03x | SDL name = \"%s\" | keycode bind = %s | scancode bind = %s",
        modifiers, down ? '+' : '-', Scancode(keysym), SDL_GetKeyName(keysym.sym), Keyboard::KeyToString(key),
        Keyboard::KeyToString(IN_ScancodeKey(keysym)));
}

} // namespace

Keyboard::Key IN_ScancodeKey(const SDL_Keysym& keysym)
{
    const int scancode = Scancode(keysym);
    // Scancode 0 is SDL's unknown key, and SDL_NUM_SCANCODES is 512, one past the last valid
    // number.
    if (scancode < 1 || scancode >= SDL_NUM_SCANCODES)
        return {};
    return {Key::SCANCODE, scancode};
}

Keyboard::Key IN_TranslateSDLToKey(const SDL_Keysym& keysym, bool down)
{
    const Key key = Translate(keysym.sym);
    // Registered at the first translation and kept as a pointer, so a later change of the cvar
    // takes effect without another lookup.
    static const LegacyCvar* debug = Cvar_Get("in_keyboardDebug", "0", Cvar::Temporary);
    if (debug->intValue != 0)
        LogTranslation(keysym, down, key);
    return key;
}
