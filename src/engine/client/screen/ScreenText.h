#pragma once

#include <string_view>

#include "engine/client/screen/RendererStart.h"
#include "engine/core/string/Color.h"

// The client's own drawing: rectangles and console-font text, in window pixels (origin top
// left). With the bitmap font every character is an 8 × 16 cell; with the TrueType font the
// glyphs come from the renderer, looked up into a ring of 8 records.

// What the drawing goes into: the running renderer (CL_ScreenTarget), or a table a test
// records.
struct ScreenTarget {
    const refexport_t& re;
    const ClientDrawResources& resources;
    int width;
    int height;
};

[[nodiscard]] ScreenTarget CL_ScreenTarget();

// The white picture stretched over the rectangle in the colour, then white again.
void SCR_FillRect(const ScreenTarget& target, const Color::Rgba& color, float x, float y, float width, float height);
// Text with colour codes from (x, baseline y): a code changes the colour but keeps the alpha
// of color. With showColorCodes the codes are drawn as well (the input line). White at the
// end.
void SCR_DrawSmallStringExt(
    const ScreenTarget& target, float x, float y, std::string_view text, const Color::Rgba& color, bool showColorCodes);
// One character with its baseline at y; a space draws nothing.
void SCR_DrawConsoleFontUnichar(const ScreenTarget& target, int codePoint, float x, float y);

[[nodiscard]] float SCR_ConsoleFontCharWidth(const ScreenTarget& target, int codePoint);
// The width of the first count characters of UTF-8 text, or of all of it when shorter.
[[nodiscard]] float SCR_ConsoleFontStringWidth(const ScreenTarget& target, std::string_view text, int count);
// The line height, with room above and below the glyphs.
[[nodiscard]] float SCR_ConsoleFontCharHeight(const ScreenTarget& target);
// The rows the font's descender takes below the baseline.
[[nodiscard]] float SCR_ConsoleFontCharVPadding(const ScreenTarget& target);
