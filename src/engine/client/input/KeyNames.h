#pragma once

#include <string>
#include <string_view>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/event/KeyboardKey.h"

// The text form of keys: the bind commands, keybindings.cfg, the console-key list and the
// key commands that carry a key name all speak it. Pure functions over fixed tables, except
// that a single character follows the current keyboard layout while SDL's video runs.
//
//   name            key                          printed as
//   a, ;, SPACE     the scancode typing it now   hw:a, hw:SEMICOLON, hw:SPACE
//   hw:a, hw:LALT   a scancode, US positions     hw:a, hw:LALT
//   0x1e            a scancode 1..511            hw:1 (or 0x29 when it has no name)
//   char:a          a Unicode character          char:a
//   ENTER, MOUSE1   an engine key number         ENTER, MOUSE1
namespace Keyboard {

// {0, 0} when the name is not a key.
[[nodiscard]] Key StringToKey(std::string_view name);
// The canonical text: StringToKey gives the key back for every key of kinds 1 to 3 except
// engine key numbers without a name ("<UNKNOWN KEYNUM>", with a warning). Other kinds give
// "<INVALID KEY>".
[[nodiscard]] std::string KeyToString(Key key);
// The text of binding listings: a scancode that types another character in the current
// layout than on the US one adds it, as in "hw:q (a)".
[[nodiscard]] std::string KeyDisplayName(Key key);

// The one character that the name stands for (SEMICOLON, BACKSLASH, SPACE and DOUBLEQUOTE
// stand for theirs; ASCII capitals are lowered); 0 when the name is not one character.
[[nodiscard]] int CharFromName(std::string_view name);
// The name of SEMICOLON, BACKSLASH, SPACE and DOUBLEQUOTE, else the character's UTF-8 (empty
// above U+10FFFF).
[[nodiscard]] std::string CharToName(int codePoint);
// A code point that a CHARACTER key may carry: U+0020 to U+10FFFF outside the private-use
// areas.
[[nodiscard]] bool IsCharacterId(int codePoint);
// The character of a scancode on the US layout, 0 when it has none.
[[nodiscard]] char ScancodeToChar(int scancode);

// The engine key names and the hardware modifier names that begin with the prefix, letter
// case ignored, each with an empty description.
void CompleteKeyName(Cmd::CompletionList& list, std::string_view prefix);

} // namespace Keyboard
