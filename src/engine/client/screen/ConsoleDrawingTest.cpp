#include "engine/client/screen/ConsoleDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/console/ConsolePaste.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/FontRecords.h"

namespace {

constexpr qhandle_t kCharSet = 1;
constexpr qhandle_t kWhite = 2;
constexpr qhandle_t kGlyphPage = 7;

// One stretched picture as the renderer was asked for it, with the colour set at the time.
struct Picture {
    std::array<float, 4> color;
    float x, y, width, height, s1, t1, s2, t2;
    qhandle_t shader;
};

struct Recorded {
    std::array<float, 4> color { 1, 1, 1, 1 };
    std::vector<Picture> pictures;
    std::vector<std::optional<std::array<float, 4>>> clips;
};

Recorded recorded;

// Unifont at 16 points as FreeType measures it: 64 units a line at glyphScale 4, a descender
// of 2 pixels; halfwidth glyphs 8 × 12 advancing 9 (xSkip), top 11; wide ones advance 17.
fontInfo_t UnifontAt16()
{
    fontInfo_t font {};
    font.pointSize = 16;
    font.height = 64;
    font.glyphScale = 4;
    font.descender = -128;
    return font;
}

void UnifontGlyph(fontInfo_t*, int codePoint, glyphInfo_t* glyph)
{
    const bool wide = codePoint >= 0x1100;
    *glyph = {};
    glyph->height = glyph->imageHeight = 12;
    glyph->top = 11;
    glyph->pitch = glyph->imageWidth = wide ? 16 : 8;
    glyph->xSkip = wide ? 17 : 9;
    glyph->s = static_cast<float>(codePoint % 64) / 64;
    glyph->glyph = kGlyphPage;
}

refexport_t RecordingTable()
{
    refexport_t re;
    re.SetColor = [](const float* rgba) { std::copy(rgba, rgba + 4, recorded.color.begin()); };
    re.DrawStretchPic = [](float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t shader) {
        recorded.pictures.push_back({ recorded.color, x, y, w, h, s1, t1, s2, t2, shader });
    };
    re.SetClipRegion = [](const float* region) {
        if (!region) {
            recorded.clips.emplace_back();
            return;
        }
        std::array<float, 4> clip;
        std::copy(region, region + 4, clip.begin());
        recorded.clips.emplace_back(clip);
    };
    re.GlyphChar = &UnifontGlyph;
    return re;
}

// Positions within float rounding of the layout's sums.
MATCHER_P4(At, x, y, width, height, "")
{
    auto near = [](float a, double b) { return std::fabs(a - b) < 1e-3; };
    return near(arg.x, x) && near(arg.y, y) && near(arg.width, width) && near(arg.height, height);
}

constexpr const char* kDrawingCvars[] = { "con_height", "con_margin", "con_horizontalPadding", "con_borderWidth",
    "con_animationType", "con_animationSpeed", "con_debug", "con_scrollLock" };

class ConsoleDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        Con_Init();
        for (const char* name : kDrawingCvars)
            Cvar_Reset(name);
        Cvar_Get("cl_consoleFontSize", "16", Cvar::LegacyLatch);
        Cvar_Get("cl_consoleFontKerning", "0", 0);
        resources.charSetShader = kCharSet;
        resources.whiteShader = kWhite;
        resources.useLegacyConsoleFont = false;
        resources.consoleFont = &font;
        con = {};
        con.isOpened = true;
        con.currentAnimationFraction = 1;
        Client::ConsoleHost() = {};
        Client::ConsoleHost().videoWidth = [] { return 1280; };
        Client::ConsoleHost().wideCharWidth = [this] { return SCR_ConsoleFontCharWidth(Target(), 'W'); };
        recorded = {};
    }
    void TearDown() override
    {
        Client::ConsoleHost() = {};
        for (const char* name : kDrawingCvars)
            Cvar_Reset(name);
        con = {};
        g_consoleField.Clear();
    }

    ScreenTarget Target() { return { table, resources, 1280, 1024 }; }

    // One console frame into the recording.
    void Draw()
    {
        recorded = {};
        Con_DrawConsole(Target());
    }

    std::vector<Picture> Drawn(qhandle_t shader) const
    {
        std::vector<Picture> pictures;
        for (const Picture& picture : recorded.pictures) {
            if (picture.shader == shader)
                pictures.push_back(picture);
        }
        return pictures;
    }

    refexport_t table = RecordingTable();
    fontInfo_t font = UnifontAt16();
    ClientDrawResources resources;
};

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Not;

// At 1280 × 1024 with the default settings: margins of 20 (sides) and 21 (top), padding 6,
// lines of 20 pixels (16 + 0.3 × 16) with 2 of descender, a console of 534 pixels.
TEST_F(ConsoleDrawing, TheDefaultLayoutAtUnifontSixteen)
{
    Draw();
    EXPECT_EQ(con.margin.sides, 20);
    EXPECT_EQ(con.margin.top, 21);
    EXPECT_EQ(con.padding.sides, 6);
    EXPECT_EQ(con.padding.top, 6);
    EXPECT_EQ(con.height, 534);
    EXPECT_EQ(con.visibleAmountOfLines, 24);
    EXPECT_EQ(con.textWidthInChars, 136);
    EXPECT_EQ(g_consoleField.GetWidth(), 125);

    const std::vector<Picture> rectangles = Drawn(kWhite);
    ASSERT_GE(rectangles.size(), 5u);
    // The background, then the frame of four rectangles that do not overlap.
    EXPECT_THAT(rectangles[0], At(20, 21, 1240, 534));
    EXPECT_THAT(rectangles[0].color, ElementsAre(0, 0.18f, 0.3f, 0.5f));
    EXPECT_THAT(rectangles[1], At(19, 20, 1241, 1));
    EXPECT_THAT(rectangles[2], At(19, 21, 1, 535));
    EXPECT_THAT(rectangles[3], At(1260, 20, 1, 535));
    EXPECT_THAT(rectangles[4], At(20, 555, 1241, 1));
    EXPECT_THAT(rectangles[4].color, ElementsAre(1, 1, 1, 0.2f));
    ASSERT_EQ(recorded.clips.size(), 2u);
    EXPECT_THAT(*recorded.clips[0], ElementsAre(21, 22, 1259, 556));
    EXPECT_FALSE(recorded.clips[1].has_value());

    const std::vector<Picture> glyphs = Drawn(kGlyphPage);
    // The banners end at the right padding: 17 characters of 9 from 1280 - 26, first line at 48.
    EXPECT_THAT(glyphs, Contains(AllOf(At(1101, 37, 8, 12), Field(&Picture::color, ElementsAre(1, 1, 1, 0.66f)))));
    // The input line's clock from the left padding, on the baseline 545.
    EXPECT_THAT(glyphs, Contains(At(26, 534, 8, 12)));
    // The scrollbar's track right of the text.
    EXPECT_THAT(rectangles, Contains(AllOf(At(1252, 69.76f, 2, 417.6f), Field(&Picture::color, ElementsAre(0.2f, 0.2f, 0.2f, 0.75f)))));
}

TEST_F(ConsoleDrawing, WithoutMarginOnlyABottomLineFrames)
{
    Cvar_Set("con_margin", "0");
    Draw();
    EXPECT_EQ(con.textWidthInChars, 1280 / 9);
    const std::vector<Picture> rectangles = Drawn(kWhite);
    ASSERT_GE(rectangles.size(), 2u);
    EXPECT_THAT(rectangles[0], At(0, 0, 1280, con.height));
    EXPECT_THAT(rectangles[1], At(0, con.height, 1280, 1));
    // No top or side borders.
    EXPECT_EQ(std::count_if(rectangles.begin(), rectangles.end(), [](const Picture& p) { return p.width == 1 || p.height == 1; }), 1);
}

TEST_F(ConsoleDrawing, SettingsOutOfRangeAreResetAtTheNextDraw)
{
    struct Case {
        const char* height;
        const char* margin;
    };
    for (const Case c : { Case { "150", "10" }, Case { "55", "60" }, Case { "0", "10" } }) {
        SCOPED_TRACE(std::string(c.height) + " " + c.margin);
        Cvar_Set("con_height", c.height);
        Cvar_Set("con_margin", c.margin);
        Draw();
        EXPECT_STREQ(Cvar_VariableString("con_height"), "55");
        EXPECT_STREQ(Cvar_VariableString("con_margin"), "10");
        EXPECT_EQ(con.height, 534);
    }
}

TEST_F(ConsoleDrawing, TheAnimationTypeChoosesSlideFadeOrBoth)
{
    struct Case {
        const char* type;
        int height;
        float alpha;
    };
    const Case cases[] = { { "0", 534, 0.5f }, { "1", 267, 0.5f }, { "2", 534, 0.25f }, { "3", 267, 0.25f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Cvar_Set("con_animationType", c.type);
        con.currentAnimationFraction = 0.5f;
        Draw();
        const std::vector<Picture> rectangles = Drawn(kWhite);
        ASSERT_FALSE(rectangles.empty());
        EXPECT_THAT(rectangles[0], At(20, 21, 1240, c.height));
        EXPECT_FLOAT_EQ(rectangles[0].color[3], c.alpha);
    }
}

// Ten lines, the view scrolled up to line 7 of 9, and the console last closed at line 5.
TEST_F(ConsoleDrawing, ScrolledUpShowsTheCaretRowTheSeparatorAndTheHandle)
{
    Draw();
    for (int i = 0; i < 10; ++i)
        con.lines.push_back("line " + std::to_string(i));
    con.bottomDisplayedLine = 7;
    con.scrollLineIndex = 7;
    con.lastReadLineIndex = 5;
    Draw();
    const std::vector<Picture> glyphs = Drawn(kGlyphPage);
    // The "^" row sits on the lowest slot (baseline 525): one every 4 characters from 1.5.
    const auto carets = std::count_if(glyphs.begin(), glyphs.end(), [](const Picture& p) { return p.y == 525 - 11; });
    EXPECT_EQ(carets, 34);
    EXPECT_THAT(glyphs, Contains(At(26 + 1.5f * 9, 514, 8, 12)));
    // Line 7 just above it, line 0 seven lines higher.
    EXPECT_THAT(glyphs, Contains(At(26, 505 - 11, 8, 12)));
    EXPECT_THAT(glyphs, Contains(At(26, 505 - 7 * 20 - 11, 8, 12)));
    EXPECT_THAT(glyphs, Not(Contains(Field(&Picture::y, 505 - 8 * 20 - 11))));

    const std::vector<Picture> rectangles = Drawn(kWhite);
    // Below line 4, the last one read before the mark.
    EXPECT_THAT(rectangles, Contains(AllOf(At(24, 505 - 3 * 20 + 2, 1221, 1), Field(&Picture::color, ElementsAre(0.8f, 0, 0, 0.5f)))));
    // Every line fits: the handle fills the track.
    EXPECT_THAT(rectangles, Contains(AllOf(At(1252, 69.76f, 2, 417.6f), Field(&Picture::color, ElementsAre(0.5f, 0.5f, 0.5f, 1)))));
}

TEST_F(ConsoleDrawing, TextKeepsItsAlphaThroughColourCodes)
{
    const Color::Rgba half { 1, 1, 1, 0.5f };
    SCR_DrawSmallStringExt(Target(), 10, 100, "a^1b^^c", half, false);
    ASSERT_EQ(recorded.pictures.size(), 4u);
    EXPECT_THAT(recorded.pictures[0].color, ElementsAre(1, 1, 1, 0.5f));
    EXPECT_THAT(recorded.pictures[1].color, ElementsAre(1, 0, 0, 0.5f));
    // An escaped caret draws one caret.
    EXPECT_EQ(recorded.pictures[2].s1, static_cast<float>('^' % 64) / 64);
    EXPECT_THAT(recorded.pictures[3], At(10 + 3 * 9, 89, 8, 12));
    EXPECT_THAT(recorded.color, ElementsAre(1, 1, 1, 1));

    // The input line shows the codes as well.
    recorded = {};
    SCR_DrawSmallStringExt(Target(), 10, 100, "a^1b", half, true);
    EXPECT_EQ(recorded.pictures.size(), 4u);
    EXPECT_THAT(recorded.pictures[3], At(10 + 3 * 9, 89, 8, 12));
    EXPECT_THAT(recorded.pictures[3].color, ElementsAre(1, 0, 0, 0.5f));
}

TEST_F(ConsoleDrawing, TheBitmapFontMapsCharactersToCells)
{
    resources.useLegacyConsoleFont = true;
    struct Case {
        int codePoint;
        float s1, t1;
    };
    for (const Case c : { Case { 'A', 1.0f / 16, 4.0f / 16 }, Case { 0xff, 15.0f / 16, 15.0f / 16 }, Case { 0x4e2d, 0, 0 } }) {
        SCOPED_TRACE(c.codePoint);
        recorded = {};
        SCR_DrawConsoleFontUnichar(Target(), c.codePoint, 10.7f, 100.9f);
        ASSERT_EQ(recorded.pictures.size(), 1u);
        const Picture& cell = recorded.pictures[0];
        EXPECT_THAT(cell, At(10, 88, 8, 16));
        EXPECT_FLOAT_EQ(cell.s1, c.s1);
        EXPECT_FLOAT_EQ(cell.t1, c.t1);
        EXPECT_FLOAT_EQ(cell.s2, c.s1 + 1.0f / 16);
        EXPECT_FLOAT_EQ(cell.t2, c.t1 + 1.0f / 16);
        EXPECT_EQ(cell.shader, kCharSet);
    }
    recorded = {};
    SCR_DrawConsoleFontUnichar(Target(), 'A', 0, -17);
    SCR_DrawConsoleFontUnichar(Target(), ' ', 0, 100);
    EXPECT_TRUE(recorded.pictures.empty());
    EXPECT_EQ(SCR_ConsoleFontStringWidth(Target(), "ab中", 3), 24);
}

TEST_F(ConsoleDrawing, WideCharactersAdvanceByTheirGlyph)
{
    EXPECT_EQ(SCR_ConsoleFontStringWidth(Target(), "W中W", 3), 9 + 17 + 9);
    EXPECT_EQ(SCR_ConsoleFontStringWidth(Target(), "W中W", 2), 9 + 17);
    // A cut character counts as one replacement character.
    EXPECT_EQ(SCR_ConsoleFontStringWidth(Target(), "W\xe4\xb8", 5), 9 + 17);
    Cvar_Set("cl_consoleFontKerning", "2");
    recorded = {};
    SCR_DrawConsoleFontUnichar(Target(), 'W', 100, 50);
    // The kerning is shared on both sides of the glyph.
    EXPECT_THAT(recorded.pictures.at(0), At(101, 39, 8, 12));
    Cvar_Set("cl_consoleFontKerning", "0");
}

// The field starts after the clock and the prompt: "[hh:mm] ->", 10 characters of 9 from 26.
TEST_F(ConsoleDrawing, TheInputLineDrawsItsCursorAndItsScrollBar)
{
    const float fieldX = 26 + 10 * 9;
    auto cursors = [this] {
        std::vector<Picture> found;
        for (const Picture& p : Drawn(kWhite)) {
            if (p.color == std::array<float, 4> { 1, 1, 1, 0.66f })
                found.push_back(p);
        }
        return found;
    };
    Client::Static().clientTime = 0;
    g_consoleField.SetText("abc");
    g_consoleField.SetCursor(1);
    Draw();
    EXPECT_THAT(cursors(), ElementsAre(At(fieldX + 9, 545, 8, 2)));
    Con_SetOverstrike(true);
    Draw();
    EXPECT_THAT(cursors(), ElementsAre(At(fieldX + 9, 545 + 2 - 12.307692f, 8, 12.307692f)));
    Con_SetOverstrike(false);
    // The cursor blinks with bit 8 of the client's clock.
    Client::Static().clientTime = 256;
    Draw();
    EXPECT_TRUE(cursors().empty());

    // 200 characters in a field of 125, scrolled to the end: 109 drawn from the 91st.
    Client::Static().clientTime = 0;
    g_consoleField.SetText(std::string(200, 'a'));
    Draw();
    ASSERT_EQ(g_consoleField.GetScroll(), 91);
    const float shown = 109 * 9;
    EXPECT_THAT(Drawn(kWhite), Contains(AllOf(At(fieldX + 91 * shown / 200, 548, 109 * shown / 200, 2),
                                    Field(&Picture::color, ElementsAre(1, 1, 0, 0.25f)))));
    EXPECT_THAT(cursors(), ElementsAre(At(fieldX + shown, 545, 8, 2)));
}

} // namespace
