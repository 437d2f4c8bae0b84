/*
 * Draws the console in window pixels: frame, banners, input line, scrollback and scrollbar.
 * Con_DrawConsole first has ValidateSettings turn the cvars into geometry in the shared con
 * record, through Con_UpdateConsoleState; the drawing helpers then read margins, borders,
 * paddings, height and alpha from there. Text is laid out upwards from the bottom: the input line,
 * one row for the scrolled-up marker, then the scrollback from newer to older lines. The frame is
 * drawn before the clip region is set, the rest inside it.
 */
#include "engine/client/screen/ConsoleDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <string>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/console/ConsolePaste.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/Utf8.h"

namespace {

// Height of the overstrike cursor: 16 / 1.3.
constexpr float kOverstrikeCursorHeight = 12.307692f;

// The layout in window pixels of one console draw.
struct ConsoleLayout {
    int lineHeight = 0; // trunc of the font's character height
    int verticalPadding = 0;
};

float FloatCvar(const char* name)
{
    return Cvar_VariableValue(name);
}

int IntegerCvar(const char* name)
{
    const LegacyCvar* cvar = Cvar_FindVar(name);
    return cvar ? cvar->intValue : 0;
}

ConsoleLayout Layout(const ScreenTarget& target)
{
    // A line of at least one pixel: the height divides the console into whole lines.
    return { std::max(1, static_cast<int>(SCR_ConsoleFontCharHeight(target))),
        static_cast<int>(SCR_ConsoleFontCharVPadding(target)) };
}

int LineCount()
{
    return static_cast<int>(con.lines.size());
}

void SetColor(const ScreenTarget& target, const Color::Rgba& color)
{
    target.re.SetColor(&color.red);
}

// Every byte as one character, no colour codes: the banners and the debug figures.
void DrawRightFloatingTextLine(const ScreenTarget& target, int line, const Color::Rgba& color, const std::string& text)
{
    const ConsoleLayout layout = Layout(target);
    // The text is placed by its right end, so its width is summed first. The casts keep bytes
    // above 127 from becoming negative code points where char is signed.
    float width = 0;
    for (char c : text)
        width += SCR_ConsoleFontCharWidth(target, static_cast<unsigned char>(c));
    float x = static_cast<float>(target.width) - width - static_cast<float>(con.margin.sides + con.padding.sides);
    const auto y = static_cast<float>(con.border.top + con.margin.top + con.padding.top + layout.lineHeight * (line + 1));
    SetColor(target, color);
    for (char c : text) {
        const int codePoint = static_cast<unsigned char>(c);
        SCR_DrawConsoleFontUnichar(target, codePoint, x, y);
        x += SCR_ConsoleFontCharWidth(target, codePoint);
    }
}

std::string InputPrefix()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // The colon shows in odd seconds and a blank in even ones, so at 14:05 the visible clock
    // alternates between [14:05] and [14 05].
    std::string prefix = Str::Format("^0[^3%02d%c%02d^0]^* %s", local.tm_hour, local.tm_sec % 2 ? ':' : ' ', local.tm_min,
        Cvar_VariableString("con_prompt"));
    if (prefix.size() > 1024)
        prefix.resize(1024);
    return prefix;
}

void DrawInput(const ScreenTarget& target, float y, float alphaFactor)
{
    const std::string prefix = InputPrefix();
    const Color::Rgba color { 1, 1, 1, alphaFactor * con.currentAlphaFactor };
    const auto x = static_cast<float>(con.margin.sides + con.padding.sides);
    SCR_DrawSmallStringExt(target, x, y, prefix, color, false);
    const std::string visiblePrefix = Color::StripColors(prefix);
    const float fieldX = x + SCR_ConsoleFontStringWidth(target, visiblePrefix, Color::StrlenNocolor(prefix));

    const std::u32string& text = g_consoleField.GetText();
    const int length = static_cast<int>(text.size());
    const int scroll = std::min(g_consoleField.GetScroll(), length);
    // At most width - 1 characters are shown, which leaves a column for a cursor after the last
    // one. With a width of 80, 100 characters and a scroll of 30, min(79, 70) gives 70.
    const int drawn = std::max(0, std::min(g_consoleField.GetWidth() - 1, length - scroll));
    const std::string shown = Str::UTF32To8(text.data() + scroll, static_cast<size_t>(drawn));
    SCR_DrawSmallStringExt(target, fieldX, y, shown, color, true);

    if (length > drawn) {
        // A thin bar under the text shows which part is in view: 70 of 100 characters from 30 on
        // give a bar that starts at 30% of the shown width and covers 70% of it.
        const float shownWidth = SCR_ConsoleFontStringWidth(target, shown, drawn);
        SCR_FillRect(target, { 1, 1, 0, 0.25f }, fieldX + static_cast<float>(scroll) * shownWidth / static_cast<float>(length),
            y + 3, static_cast<float>(drawn) * shownWidth / static_cast<float>(length), 2);
    }
    // A 512 ms blink.
    if (Client::Static().clientTime & 0x100)
        return;
    const float cursorX = fieldX + SCR_ConsoleFontStringWidth(target, shown, g_consoleField.GetCursor() - scroll);
    const float height = Con_IsOverstrike() ? kOverstrikeCursorHeight : 2.0f;
    SCR_FillRect(target, { 1, 1, 1, 0.66f * con.currentAlphaFactor }, cursorX, y + 2 - height, 8, height);
}

// Resets settings that leave no usable console. The later checks need the geometry that the cvars
// lead to, so Con_UpdateConsoleState runs before them and again after each of their resets.
void ValidateSettings(const ScreenTarget& target)
{
    const float height = FloatCvar("con_height");
    if (height > 100 || height < 1)
        Cvar_Reset("con_height");
    if (FloatCvar("con_animationSpeed") <= 0)
        Cvar_Reset("con_animationSpeed");
    Con_UpdateConsoleState(target);
    // At full opening the minimum height leaves one visible line, so a count of 0 or less means
    // the window itself is too low. During the slide such counts are normal, hence the test for a
    // fraction of 1.
    if (FloatCvar("con_margin") > FloatCvar("con_height") || (con.visibleAmountOfLines <= 0 && con.currentAnimationFraction == 1.0f)) {
        Cvar_Reset("con_height");
        Cvar_Reset("con_margin");
        Con_UpdateConsoleState(target);
    }
    if (2 * FloatCvar("con_horizontalPadding") >= static_cast<float>(target.width - 2 * (con.margin.sides + con.padding.sides))) {
        Cvar_Reset("con_horizontalPadding");
        Cvar_Reset("con_borderWidth");
        Cvar_Reset("con_margin");
        Con_UpdateConsoleState(target);
    }
}

void DrawFrame(const ScreenTarget& target, int consoleWidth)
{
    const ConsoleSides& m = con.margin;
    const ConsoleSides& b = con.border;
    const float alpha = con.currentAlphaFactor;
    SCR_FillRect(target, { FloatCvar("con_colorRed"), FloatCvar("con_colorGreen"), FloatCvar("con_colorBlue"), FloatCvar("con_colorAlpha") * alpha },
        static_cast<float>(m.sides), static_cast<float>(m.top), static_cast<float>(consoleWidth), static_cast<float>(con.height));
    const Color::Rgba border { FloatCvar("con_borderColorRed"), FloatCvar("con_borderColorGreen"), FloatCvar("con_borderColorBlue"),
        FloatCvar("con_borderColorAlpha") * alpha };
    auto fill = [&](int x, int y, int width, int height) {
        SCR_FillRect(target, border, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height));
    };
    if (IntegerCvar("con_margin") == 0) {
        fill(0, con.height, consoleWidth, b.bottom);
        return;
    }
    // With a positive margin each corner belongs to a single strip, because an overlap would show
    // as a more opaque square when the border is translucent.
    fill(m.sides - b.sides, m.top - b.top, consoleWidth + b.sides, b.top);
    fill(m.sides - b.sides, m.top, b.sides, b.bottom + con.height);
    fill(target.width - m.sides, m.top - b.top, b.sides, con.height + b.top);
    fill(m.sides, m.top + con.height + b.top - b.bottom, consoleWidth + b.sides, b.bottom);
}

void DrawScrolledUpMarker(const ScreenTarget& target, float y)
{
    // The row of carets appears only while there are lines newer than the scroll position.
    if (LineCount() == 0 || std::floor(con.scrollLineIndex) >= static_cast<float>(LineCount() - 1))
        return;
    SetColor(target, { 1, 1, 1, 0.66f * con.currentAlphaFactor });
    const float caretWidth = SCR_ConsoleFontCharWidth(target, '^');
    const auto x = static_cast<float>(con.margin.sides + con.padding.sides);
    for (int k = 0; k < con.textWidthInChars; k += 4)
        SCR_DrawConsoleFontUnichar(target, '^', x + (static_cast<float>(k) + 1.5f) * caretWidth, y);
}

void DrawScrollback(const ScreenTarget& target, const ConsoleLayout& layout, float top, float lowestSlot)
{
    const ConsoleSides& m = con.margin;
    const ConsoleSides& b = con.border;
    const int paddingSides = con.padding.sides;
    const auto lineHeight = static_cast<float>(layout.lineHeight);
    const float whole = std::floor(con.scrollLineIndex);
    const float fraction = con.scrollLineIndex - whole;
    int i = static_cast<int>(whole);
    float y = lowestSlot - lineHeight;
    if (fraction != 0) {
        ++i;
        y += (1 - fraction) * lineHeight;
    }
    const float fadeBottom = std::trunc(lowestSlot - lineHeight);
    for (; i >= 0 && y > top; --i, y -= lineHeight) {
        // An index past the last line still uses up its row, since continue runs the loop's step
        // for both i and y.
        if (i >= LineCount())
            continue;
        if (i == con.lastReadLineIndex - 1 && con.lastReadLineIndex != LineCount() - 1) {
            SCR_FillRect(target, { 0.8f, 0, 0, 0.5f * con.currentAlphaFactor },
                static_cast<float>(m.sides + b.sides + paddingSides / 2), std::trunc(y) + static_cast<float>(layout.verticalPadding),
                static_cast<float>(target.width - paddingSides / 2 - 2 * (m.sides + b.sides) - 2 * (b.sides + paddingSides)), 1);
        }
        const float alpha = Con_MarginFadeAlpha(top, fadeBottom, lineHeight, con.currentAlphaFactor, y);
        SCR_DrawSmallStringExt(target, static_cast<float>(m.sides + paddingSides), std::floor(y + 0.5f),
            con.lines[static_cast<size_t>(i)], { 1, 1, 1, alpha }, false);
    }
}

void DrawScrollbar(const ScreenTarget& target)
{
    const ConsoleSides& m = con.margin;
    const ConsoleSides& b = con.border;
    const ConsoleSides& p = con.padding;
    const auto x = static_cast<float>(target.width - p.sides - m.sides - 2 * b.sides);
    const auto width = static_cast<float>(2 * b.sides);
    const float trackHeight = 0.8f * static_cast<float>(con.height - p.top - p.bottom);
    const float trackTop = static_cast<float>(p.top + m.top + b.top) + 0.1f * trackHeight;
    const float alpha = con.currentAlphaFactor;
    SCR_FillRect(target, { 0.2f, 0.2f, 0.2f, 0.75f * alpha }, x, trackTop, width, trackHeight);
    const int lines = LineCount();
    if (lines == 0)
        return;
    const int visible = con.visibleAmountOfLines;
    // The handle takes the visible lines' share of the track. With 200 lines, 20 visible and a
    // track of 400 pixels it is 40 high and has 360 to travel; at scroll index 110 its position is
    // 360 / 180 * (110 - 20) = 180.
    const float handle = std::min(static_cast<float>(visible) / static_cast<float>(lines), 1.0f) * trackHeight;
    // With every line in view the handle fills the track.
    const float position = lines > visible
        ? (trackHeight - handle) / static_cast<float>(lines - visible) * (con.scrollLineIndex - static_cast<float>(visible))
        : 0.0f;
    // A scroll index below the visible count makes the position negative; the handle then stays at
    // the top of the track, and its red grows by 0.5 for each pixel below zero.
    if (handle > 0 && position >= 0)
        SCR_FillRect(target, { 0.5f, 0.5f, 0.5f, alpha }, x, trackTop + position, width, handle);
    else if (position < 0)
        SCR_FillRect(target, { -0.5f * position, 0.5f, 0.5f, alpha }, x, trackTop, width, handle);
    if (IntegerCvar("con_debug"))
        DrawRightFloatingTextLine(target, 6, Color::kWhite,
            Str::Format("Scrollbar (px): Size %d HandleSize %d Position %d", static_cast<int>(trackHeight), static_cast<int>(handle),
                static_cast<int>(position)));
}

} // namespace

// Fades a row over one line height at each end: to 0 at bottom + lineHeight, and from 0 at top.
// With rows of 16 and an alpha of 1, a y 4 pixels below bottom gives 12 / 16 = 0.75, one 4 pixels
// below top 4 / 16 = 0.25. Where the zones overlap, the bottom one wins.
float Con_MarginFadeAlpha(float top, float bottom, float lineHeight, float alpha, float y)
{
    if (bottom < y && y <= bottom + lineHeight)
        return alpha * (bottom + lineHeight - y) / lineHeight;
    if (top <= y && y < top + lineHeight)
        return alpha * (y - top) / lineHeight;
    return alpha;
}

void Con_UpdateConsoleState(const ScreenTarget& target)
{
    const ConsoleLayout layout = Layout(target);
    const auto w = static_cast<float>(target.width);
    const auto h = static_cast<float>(target.height);
    const float marginSetting = FloatCvar("con_margin");
    con.border.bottom = std::max(0, IntegerCvar("con_borderWidth"));
    // A negative con_margin insets the sides only: its absolute value counts for the width, while
    // the top margin and the top and side borders become 0.
    const float verticalFactor = marginSetting > 0 ? marginSetting : 0.0f;
    con.border.top = con.border.sides = marginSetting > 0 ? con.border.bottom : 0;
    const float horizontalFactor = std::fabs(marginSetting);
    // Settings count in units of a 640 by 480 screen: the factors are 1 / 640 and about 1 / 480.
    // At 1280 by 1024, a con_margin of 10 gives 20 pixels at the sides and 21 at the top.
    con.margin.sides = static_cast<int>(horizontalFactor * (w * 0.0015625f));
    con.margin.top = con.margin.bottom = static_cast<int>(verticalFactor * (h * 0.0020833333f));
    con.padding.top = static_cast<int>(std::floor(0.3f * verticalFactor * h * 0.0020833333f));
    con.padding.bottom = std::max(3, con.padding.top);
    con.padding.sides = IntegerCvar("con_horizontalPadding") != 0
        ? static_cast<int>(w * 0.0015625f * FloatCvar("con_horizontalPadding"))
        : static_cast<int>(std::floor(0.3f * horizontalFactor * w * 0.0015625f));
    con.currentAlphaFactor = IntegerCvar("con_animationType") & 2 ? con.currentAnimationFraction : 1.0f;

    const int usable = target.height - con.border.bottom - con.border.top - 2 * con.margin.top;
    int height = static_cast<int>(static_cast<float>(usable) * static_cast<float>(IntegerCvar("con_height")) * 0.01f);
    const int padding = con.padding.top + con.padding.bottom;
    // Cuts the height to whole rows plus the paddings. With rows of 16, paddings of 12 in all and
    // a font padding of 2, 500 pixels lose (500 - 14) % 16 = 6; the remaining 494 give (494 - 12)
    // / 16 - 2 = 28 visible lines.
    height -= (height - (layout.verticalPadding + padding)) % layout.lineHeight;
    height = std::max(height, 3 * layout.lineHeight + padding);
    // The slide scales after the minimum is applied, which would otherwise keep the console from
    // shrinking to nothing.
    if (IntegerCvar("con_animationType") & 1)
        height = static_cast<int>(static_cast<float>(height) * con.currentAnimationFraction);
    con.height = std::min(height, target.height);
    // The two rows taken off are the input line and the marker row above it; the count falls below
    // 0 while the console is nearly closed.
    con.visibleAmountOfLines = (con.height - padding) / layout.lineHeight - 2;
}

void Con_DrawConsole(const ScreenTarget& target)
{
    ValidateSettings(target);
    Con_CheckResize();
    const ConsoleLayout layout = Layout(target);
    const ConsoleSides& m = con.margin;
    const ConsoleSides& b = con.border;
    const int consoleWidth = target.width - 2 * m.sides;
    DrawFrame(target, consoleWidth);

    const std::array<float, 4> clip { static_cast<float>(m.sides + b.sides), static_cast<float>(m.top + b.top),
        static_cast<float>(target.width - (m.sides + b.sides)), static_cast<float>(m.top + b.top + con.height) };
    // Set after the frame, whose borders reach outside this rectangle, and lifted at the end so
    // that later drawing is not cut.
    target.re.SetClipRegion(clip.data());

    // The banners follow the animation fraction itself, so they fade in whatever con_animationType
    // says.
    const Color::Rgba banner { 1, 1, 1, 0.66f * con.currentAnimationFraction };
    DrawRightFloatingTextLine(target, 0, banner, "Tallowmere 0.54.1");
    DrawRightFloatingTextLine(target, 1, banner, "Vexmor Engine 0.54.1");
    const bool debug = IntegerCvar("con_debug") != 0;
    if (debug)
        DrawRightFloatingTextLine(target, 8, Color::kWhite,
            Str::Format("Animation: target %d current fraction %f alpha %f", con.isOpened ? 1 : 0, con.currentAnimationFraction,
                con.currentAlphaFactor));

    const auto top = static_cast<float>(b.top + con.padding.top + m.top - 1 - layout.verticalPadding);
    const auto bottom = static_cast<float>(m.top + con.height - 1 - con.padding.bottom - b.top - layout.verticalPadding);
    const auto lineHeight = static_cast<float>(layout.lineHeight);
    if (top < bottom) {
        // The row is at bottom itself, so only the top zone of the fade can apply: the input line
        // fades in while the console is less than a row higher than top, and has full strength
        // after that.
        DrawInput(target, bottom, Con_MarginFadeAlpha(top, bottom, lineHeight, 1, bottom));
        const float lowestSlot = bottom - lineHeight;
        if (top < lowestSlot) {
            if (debug) {
                DrawRightFloatingTextLine(target, 3, Color::kWhite, Str::Format("Buffer (lines): ScrollbackLength %d", LineCount()));
                DrawRightFloatingTextLine(target, 4, Color::kWhite,
                    Str::Format("Display (lines): From %d to %d (%d a %i px)", 0, con.bottomDisplayedLine, con.visibleAmountOfLines,
                        layout.lineHeight));
            }
            DrawScrolledUpMarker(target, lowestSlot);
            DrawScrollback(target, layout, top, lowestSlot);
        }
    }
    DrawScrollbar(target);
    target.re.SetClipRegion(nullptr);
}
