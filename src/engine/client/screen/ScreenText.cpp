/*
 * Turns UTF-8 text into pictures drawn through a target's renderer table. The colour parser splits
 * the text into byte ranges, ForEachCharacter decodes these into code points, and each is drawn at
 * the pen, which then moves on by its width. Drawing and measuring share SCR_ConsoleFontCharWidth,
 * so both advance a character by the same amount. The glyph ring and its counter are shared by all
 * callers and take no lock.
 */
#include "engine/client/screen/ScreenText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Utf8.h"
#include "engine/renderer/records/FontRecords.h"

namespace {

constexpr float kBitmapCellWidth = 8;
constexpr float kBitmapCellHeight = 16;
constexpr int kReplacementCharacter = 0xfffd;

// Glyph records are handed out in turn, so that a few looked up together stay valid.
std::array<glyphInfo_t, 8> glyphRing;
size_t glyphRingCounter = 0;

bool UsesBitmapFont(const ScreenTarget& target)
{
    return target.resources.useLegacyConsoleFont || !target.resources.consoleFont;
}

const glyphInfo_t& LookUpGlyph(const ScreenTarget& target, int codePoint)
{
    // A returned reference survives seven more lookups; the eighth overwrites its record.
    glyphInfo_t& glyph = glyphRing[glyphRingCounter++ % glyphRing.size()];
    target.re.GlyphChar(target.resources.consoleFont, codePoint, &glyph);
    return glyph;
}

int LeadWidth(unsigned char lead)
{
    if (lead >= 0xf0)
        return 4;
    if (lead >= 0xe0)
        return 3;
    if (lead >= 0xc0)
        return 2;
    return 1;
}

// The code point of the one character [begin, end); a cut or stray byte is U+FFFD.
int CodePoint(const char* begin, const char* end)
{
    const auto lead = static_cast<unsigned char>(*begin);
    const int width = LeadWidth(lead);
    // E2 82 at the end of a text spans 2 bytes where its lead asks for 3; a lone 0x80 has width 1
    // but is not ASCII.
    if (end - begin != width || (width == 1 && lead >= 0x80))
        return kReplacementCharacter;
    static constexpr int kLeadMask[] = { 0, 0x7f, 0x1f, 0x0f, 0x07 };
    // The lead gives its low bits, each later byte six more: E2 82 AC goes 2, 2 * 64 + 2 = 130,
    // 130 * 64 + 44 = 8364, which is U+20AC.
    int value = lead & kLeadMask[width];
    for (const char* p = begin + 1; p < end; ++p)
        value = value * 64 + (static_cast<unsigned char>(*p) & 0x3f);
    return value;
}

// Calls draw(code point) for each character of the UTF-8 text, at most count of them.
template <typename Function>
void ForEachCharacter(std::string_view text, int count, Function draw)
{
    const char* p = text.data();
    const char* limit = p + text.size();
    for (int i = 0; i < count && p < limit; ++i) {
        const char* next = p + Str::detail::UTF8WidthBounded(p, limit);
        draw(CodePoint(p, next));
        p = next;
    }
}

Color::Rgba WithAlpha(Color::Rgba color, float alpha)
{
    color.alpha = alpha;
    return color;
}

} // namespace

ScreenTarget CL_ScreenTarget()
{
    return { CL_Renderer(), CL_DrawResources(), CL_GLConfig().vidWidth, CL_GLConfig().vidHeight };
}

void SCR_FillRect(const ScreenTarget& target, const Color::Rgba& color, float x, float y, float width, float height)
{
    // SetColor reads the whole colour from this address, so the channels must lie in a row from
    // red on.
    target.re.SetColor(&color.red);
    target.re.DrawStretchPic(x, y, width, height, 0, 0, 0, 0, target.resources.whiteShader);
    target.re.SetColor(&Color::kWhite.red);
}

void SCR_DrawSmallStringExt(
    const ScreenTarget& target, float x, float y, std::string_view text, const Color::Rgba& color, bool showColorCodes)
{
    target.re.SetColor(&color.red);
    // Moves the captured x itself, so the pen carries on from one token to the next.
    auto drawRaw = [&](const char* begin, const char* end) {
        ForEachCharacter(std::string_view(begin, static_cast<size_t>(end - begin)), INT32_MAX, [&](int codePoint) {
            SCR_DrawConsoleFontUnichar(target, codePoint, x, y);
            x += SCR_ConsoleFontCharWidth(target, codePoint);
        });
    };
    for (const Color::Token& token : Color::Parser(text)) {
        switch (token.kind) {
        case Color::TokenKind::Color: {
            const Color::Rgba changed = WithAlpha(token.color, color.alpha);
            target.re.SetColor(&changed.red);
            if (showColorCodes)
                drawRaw(token.begin, token.end);
            break;
        }
        case Color::TokenKind::Escape:
            drawRaw(token.begin, showColorCodes ? token.end : token.begin + 1);
            break;
        case Color::TokenKind::Character:
            drawRaw(token.begin, token.end);
            break;
        case Color::TokenKind::End:
            break;
        }
    }
    target.re.SetColor(&Color::kWhite.red);
}

void SCR_DrawConsoleFontUnichar(const ScreenTarget& target, int codePoint, float x, float y)
{
    if (codePoint == ' ')
        return;
    if (UsesBitmapFont(target)) {
        // The cell ends 4 rows below the baseline, so from here up it is wholly above the window.
        if (static_cast<int>(y) < -16)
            return;
        // The picture is a grid of 16 by 16 cells: 'A' (65) is column 1, row 4, so s is 0.0625 and
        // t is 0.25. A code point without a cell shows cell 0.
        const int cell = codePoint > 255 || codePoint < 0 ? 0 : codePoint;
        const float s = static_cast<float>(cell % 16) / 16.0f;
        const float t = static_cast<float>(cell / 16) / 16.0f;
        target.re.DrawStretchPic(std::trunc(x), std::trunc(y) - 12, kBitmapCellWidth, kBitmapCellHeight, s, t,
            s + 1.0f / 16, t + 1.0f / 16, target.resources.charSetShader);
        return;
    }
    const float cellWidth = SCR_ConsoleFontCharWidth(target, codePoint);
    const glyphInfo_t& glyph = LookUpGlyph(target, codePoint);
    // The cell differs from xSkip by the kerning, and half of that goes to the left: a kerning of
    // 2 moves the glyph 1 pixel right.
    target.re.DrawStretchPic(x + (cellWidth - static_cast<float>(glyph.xSkip)) * 0.5f, y - static_cast<float>(glyph.top),
        static_cast<float>(glyph.imageWidth), static_cast<float>(glyph.imageHeight), glyph.s, glyph.t, glyph.s2, glyph.t2,
        glyph.glyph);
}

float SCR_ConsoleFontCharWidth(const ScreenTarget& target, int codePoint)
{
    if (UsesBitmapFont(target))
        return kBitmapCellWidth;
    return static_cast<float>(LookUpGlyph(target, codePoint).xSkip) + Cvar_VariableValue("cl_consoleFontKerning");
}

float SCR_ConsoleFontStringWidth(const ScreenTarget& target, std::string_view text, int count)
{
    float width = 0;
    // Nothing parses colours here: a colour code counts and measures as the characters it is
    // written with.
    ForEachCharacter(text, count, [&](int codePoint) { width += SCR_ConsoleFontCharWidth(target, codePoint); });
    return width;
}

// A font's height is kept in units of 1/glyphScale pixel.
float SCR_ConsoleFontCharHeight(const ScreenTarget& target)
{
    if (UsesBitmapFont(target))
        return kBitmapCellHeight;
    const fontInfo_t& font = *target.resources.consoleFont;
    const float lineHeight = font.glyphScale > 0 ? static_cast<float>(font.height) / font.glyphScale : static_cast<float>(font.height);
    return lineHeight + 0.3f * Cvar_VariableValue("cl_consoleFontSize");
}

float SCR_ConsoleFontCharVPadding(const ScreenTarget& target)
{
    if (UsesBitmapFont(target))
        return 0;
    // A descender below the baseline is negative, in 64ths of a pixel: -256 gives 4 rows, -63
    // gives 0 because the division drops the rest, and a positive one is held at 0.
    return static_cast<float>(std::max(0, -target.resources.consoleFont->descender / 64));
}
