#pragma once

#include "engine/client/screen/ScreenText.h"

// The graphical console drawn over the frame: background, frame, version banners, the
// scrollback from the bottom up with the input line below it, and the scrollbar. Settings out
// of range (con_height, con_margin, con_horizontalPadding, con_borderWidth,
// con_animationSpeed) are reset to their defaults first, silently.
void Con_DrawConsole(const ScreenTarget& target);

// The layout of the console record for the window and the animation fraction.
void Con_UpdateConsoleState(const ScreenTarget& target);

// alpha, faded over one line height at the top and bottom edges of the text area.
[[nodiscard]] float Con_MarginFadeAlpha(float top, float bottom, float lineHeight, float alpha, float y);
