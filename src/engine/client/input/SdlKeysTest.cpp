/*
 * Checks both translators against fixed tables and the debug line against its exact wording. The
 * first two tests build a zeroed key symbol per row and fill in just the half under test, so a
 * row's result cannot depend on the other half. The last test runs three translations through one
 * log capture and searches its text afterwards. Since in_keyboardDebug outlives a test, that one
 * switches it off again before it ends.
 */
#include "engine/client/input/SdlKeys.h"

#include <SDL.h>

#include <cstring>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CvarCapture.h"

namespace {

using Keyboard::Key;

constexpr int kChar = Key::CHARACTER;
constexpr int kNum = Key::KEYNUM;

// A row with an empty key expects no key at all, which is how both translators report input they
// do not know.
struct Row {
    SDL_Keycode keycode;
    Key key;
};

// Every key that types no character has its engine number; characters are themselves, ASCII
// capitals lowered, except DELETE and the private-use planes.
constexpr Row kRows[] = {
    {SDLK_DELETE, {kNum, 140}},
    {' ', {kChar, ' '}},
    {'a', {kChar, 'a'}},
    {'A', {kChar, 'a'}},
    {'Z', {kChar, 'z'}},
    {'[', {kChar, '['}},
    {'`', {kChar, '`'}},
    {'~', {kChar, '~'}},
    {0xE9, {kChar, 0xE9}},
    {0xC9, {kChar, 0xC9}},
    {0x4E2D, {kChar, 0x4E2D}},
    {0xDFFF, {kChar, 0xDFFF}},
    {0xE000, {}},
    {0xF8FF, {}},
    {0xF900, {kChar, 0xF900}},
    {0xEFFFF, {kChar, 0xEFFFF}},
    {0xF0000, {}},
    {0xFFFFF, {}},
    {0x100000, {}},
    {0x10FFFE, {}},
    {0x10FFFF, {}},
    {0x110000, {}},
    {31, {}},
    {0, {}},
    {-5, {}},
    {SDLK_BACKSPACE, {kNum, 127}},
    {SDLK_TAB, {kNum, 9}},
    {SDLK_RETURN, {kNum, 13}},
    {SDLK_ESCAPE, {kNum, 27}},
    {SDLK_CAPSLOCK, {kNum, 129}},
    {SDLK_F1, {kNum, 145}},
    {SDLK_F7, {kNum, 151}},
    {SDLK_F12, {kNum, 156}},
    {SDLK_F13, {kNum, 157}},
    {SDLK_F14, {kNum, 158}},
    {SDLK_F15, {kNum, 159}},
    {SDLK_F16, {}},
    {SDLK_PRINTSCREEN, {kNum, 333}},
    {SDLK_SCROLLLOCK, {kNum, 335}},
    {SDLK_PAUSE, {kNum, 131}},
    {SDLK_INSERT, {kNum, 139}},
    {SDLK_HOME, {kNum, 143}},
    {SDLK_PAGEUP, {kNum, 142}},
    {SDLK_END, {kNum, 144}},
    {SDLK_PAGEDOWN, {kNum, 141}},
    {SDLK_RIGHT, {kNum, 135}},
    {SDLK_LEFT, {kNum, 134}},
    {SDLK_DOWN, {kNum, 133}},
    {SDLK_UP, {kNum, 132}},
    {SDLK_NUMLOCKCLEAR, {kNum, 175}},
    {SDLK_KP_DIVIDE, {kNum, 172}},
    {SDLK_KP_MULTIPLY, {kNum, 176}},
    {SDLK_KP_MINUS, {kNum, 173}},
    {SDLK_KP_PLUS, {kNum, 174}},
    {SDLK_KP_ENTER, {kNum, 169}},
    {SDLK_KP_1, {kNum, 166}},
    {SDLK_KP_2, {kNum, 167}},
    {SDLK_KP_3, {kNum, 168}},
    {SDLK_KP_4, {kNum, 163}},
    {SDLK_KP_5, {kNum, 164}},
    {SDLK_KP_6, {kNum, 165}},
    {SDLK_KP_7, {kNum, 160}},
    {SDLK_KP_8, {kNum, 161}},
    {SDLK_KP_9, {kNum, 162}},
    {SDLK_KP_0, {kNum, 170}},
    {SDLK_KP_PERIOD, {kNum, 171}},
    {SDLK_KP_EQUALS, {}},
    {SDLK_APPLICATION, {kNum, 330}},
    {SDLK_POWER, {kNum, 130}},
    {SDLK_HELP, {kNum, 332}},
    {SDLK_MENU, {kNum, 337}},
    {SDLK_UNDO, {kNum, 339}},
    {SDLK_SYSREQ, {kNum, 334}},
    {SDLK_MODE, {kNum, 331}},
    {SDLK_LCTRL, {kNum, 137}},
    {SDLK_RCTRL, {kNum, 137}},
    {SDLK_LSHIFT, {kNum, 138}},
    {SDLK_RSHIFT, {kNum, 138}},
    {SDLK_LALT, {kNum, 136}},
    {SDLK_RALT, {kNum, 136}},
    {SDLK_LGUI, {kNum, 128}},
    {SDLK_RGUI, {kNum, 128}},
    {SDLK_VOLUMEUP, {}},
    {SDLK_AUDIOPLAY, {}},
};

// The table probes both sides of each limit: 0xDFFF is a character and 0xE000 is not, 0xF8FF is
// not and 0xF900 is, 0xEFFFF is and 0xF0000 is not. Below 32, above 0x10FFFF and for negative
// numbers there is no key unless the engine's own table lists the keycode, as it does for Tab.
TEST(SdlKeys, TranslationTable)
{
    for (const Row& row : kRows) {
        // Names the failing keycode, since all rows share one expectation.
        SCOPED_TRACE(row.keycode);
        SDL_Keysym keysym {};
        keysym.sym = row.keycode;
        EXPECT_EQ(IN_TranslateSDLToKey(keysym, true), row.key);
    }
}

TEST(SdlKeys, ScancodesOutsideTheTableAreNoKey)
{
    // The values sit on the edges of the range: 0 and 512 are just outside it, 1 and 511 just
    // inside, and -1 stands for bytes that no scancode uses.
    const std::pair<int, Key> rows[] = {{0, {}}, {1, {Key::SCANCODE, 1}}, {SDL_SCANCODE_A, {Key::SCANCODE, 4}},
        {511, {Key::SCANCODE, 511}}, {512, {}}, {-1, {}}};
    for (const auto& [scancode, key] : rows) {
        SCOPED_TRACE(scancode);
        SDL_Keysym keysym {};
        // Copied as bytes because -1 has no valid value in the enumeration; IN_ScancodeKey reads
        // the field back the same way.
        std::memcpy(&keysym.scancode, &scancode, sizeof(keysym.scancode));
        EXPECT_EQ(IN_ScancodeKey(keysym), key);
    }
}

// Players read this line to find the names to bind: it carries the modifiers held in their
// order, the direction, the scancode and both names.
TEST(SdlKeys, KeyboardDebugLogsEveryTranslation)
{
    // Must exist before the first translation, so that the check for silence below looks at
    // everything logged since.
    CvarCapture capture;
    SDL_Keysym keysym {};
    keysym.sym = 'q';
    keysym.scancode = SDL_SCANCODE_Q;
    // Num Lock and Caps Lock are held together to pin the missing blank: the expected text runs
    // them into one word, KMOD_NUMKMOD_CAPS.
    keysym.mod = KMOD_RSHIFT | KMOD_LCTRL | KMOD_NUM | KMOD_CAPS;
    (void)IN_TranslateSDLToKey(keysym, true);
    EXPECT_EQ(capture.Text().find("scancode ="), std::string::npos) << "logged with in_keyboardDebug off";

    // The first call above has already fetched the cvar, so this also shows that the kept pointer
    // sees a later change.
    Cvar::SetValue("in_keyboardDebug", "1");
    (void)IN_TranslateSDLToKey(keysym, true);
    keysym.sym = SDLK_F1;
    keysym.scancode = SDL_SCANCODE_F1;
    keysym.mod = KMOD_LALT | KMOD_RGUI | KMOD_MODE;
    (void)IN_TranslateSDLToKey(keysym, false);
    keysym.sym = SDLK_VOLUMEUP;
    // 0x1ff is 511, the last scancode that still gives a key. The keycode beside it has no engine
    // number, so the line must show an invalid keycode bind next to a valid scancode bind.
    keysym.scancode = static_cast<SDL_Scancode>(0x1ff);
    keysym.mod = 0;
    (void)IN_TranslateSDLToKey(keysym, true);
    Cvar::SetValue("in_keyboardDebug", "0");

    // Q is scancode 20, printed as 0x014. Searching for the line instead of comparing the whole
    // text lets other log output stand around it.
    EXPECT_NE(capture.Text().find("KMOD_RSHIFT KMOD_LCTRL KMOD_NUMKMOD_CAPS + scancode = 0x014 | SDL name = \"Q\" | "
                                  "keycode bind = char:q | scancode bind = hw:q\n"),
        std::string::npos)
        << capture.Text();
    // This was the release, hence the minus. F1's scancode is 58, and its bind is written as the
    // plain number 0x3a where Q's was hw:q.
    EXPECT_NE(capture.Text().find(
                  "KMOD_LALT KMOD_RGUI KMOD_MODE - scancode = 0x03a | SDL name = \"F1\" | keycode bind = F1 | "
                  "scancode bind = 0x3a\n"),
        std::string::npos)
        << capture.Text();
    // Without modifiers the line starts at the sign.
    EXPECT_NE(capture.Text().find("+ scancode = 0x1ff | SDL name = \"VolumeUp\" | keycode bind = <INVALID KEY> | "
                                  "scancode bind = 0x1ff\n"),
        std::string::npos)
        << capture.Text();
}

} // namespace
