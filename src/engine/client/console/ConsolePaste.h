#pragma once

#include <string>
#include <string_view>

// Typing into the graphical console's edit line, and pasting the clipboard there.

// In overstrike mode (the Insert key toggles it) a typed character replaces the one at the
// cursor.
void Con_TypeChar(int codePoint);
void Con_SetOverstrike(bool on);
[[nodiscard]] bool Con_IsOverstrike();

// Types the clipboard's text: only well-formed characters outside the C1 controls, the
// surrogates and U+FEFF/U+FFFE survive, control characters become blanks, and at most 1023
// bytes of whole characters arrive.
void Con_Paste();

namespace Console {
// The filter of Con_Paste, as UTF-8.
[[nodiscard]] std::string FilterPastedText(std::string_view bytes);
} // namespace Console
