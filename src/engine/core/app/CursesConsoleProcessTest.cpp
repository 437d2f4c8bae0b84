// The curses console of the real executable, in a terminal that tmux draws.
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/core/app/testing/TmuxEngine.h"

namespace {

using EngineTest::TempDir;
using EngineTest::TmuxEngine;
using Screen = std::vector<std::string>;

// The horizontal line as the terminal shows it: the line-drawing character, or the 'q' that
// stands for it in the terminal's alternate character set.
bool IsRule(const std::string& text)
{
    if (text.empty())
        return false;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == 'q') {
            ++i;
        } else if (text.compare(i, 3, "\xe2\x94\x80") == 0) {
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Columns counted in characters, as the screen has them (the rule's glyph is 3 bytes).
std::u32string Wide(const std::string& text)
{
    std::u32string wide;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t width = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t c = width == 1 ? lead : lead & (0xff >> (width + 1));
        for (size_t j = 1; j < width && i + j < text.size(); ++j)
            c = c << 6 | (static_cast<unsigned char>(text[i + j]) & 0x3f);
        wide.push_back(c);
        i += width;
    }
    return wide;
}

std::string Narrow(const std::u32string& wide)
{
    std::string text;
    for (char32_t c : wide) {
        if (c == U'\u2500')
            text += 'q';
        else if (c < 0x80)
            text += static_cast<char>(c);
        else if (c < 0x800)
            text += { static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f)) };
        else
            text += '?';
    }
    return text;
}

// Columns [from, from + count) of a row, line glyphs as 'q'.
std::string Columns(const Screen& screen, size_t row, size_t from, size_t count = std::string::npos)
{
    if (row >= screen.size())
        return "";
    std::u32string wide = Wide(screen[row]);
    if (from >= wide.size())
        return "";
    return Narrow(wide.substr(from, count));
}

bool HasRow(const Screen& screen, size_t first, size_t last, const std::string& text)
{
    for (size_t row = first; row <= last && row < screen.size(); ++row) {
        if (screen[row].find(text) != std::string::npos)
            return true;
    }
    return false;
}

class CursesConsole : public testing::Test {
protected:
    static constexpr size_t kColumns = 100;
    static constexpr size_t kRows = 30;

    // The edit line as shown: the bottom row after the clock and the prompt.
    static std::string EditLine(const Screen& screen) { return Columns(screen, kRows - 1, 11); }

    // Sends keys and waits for the edit line to read the text.
    void Edit(const std::string& keys, const std::string& line)
    {
        SCOPED_TRACE(keys);
        engine.SendKeys(keys);
        EXPECT_TRUE(engine.WaitForScreen([&](const Screen& screen) { return EditLine(screen) == line; }))
            << EditLine(engine.Screen(TmuxEngine::Trailing::Keep));
    }

    int CursorColumn() const { return std::stoi(engine.PaneValue("cursor_x")); }

    TempDir dir;
    // The terminal type of the pane, so that the key sequences tmux sends are the ones curses
    // expects (a type naming xterm or screen would be taken for xterm-256color).
    TmuxEngine engine { dir, "-curses", "LC_ALL=C.UTF-8 TERM=tmux-256color", kColumns, kRows };
};

TEST_F(CursesConsole, LayoutEditingPagingAndShutDown)
{
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) {
        return HasRow(screen, 1, kRows - 3, "Unknown command \"startupDone\"") && EditLine(screen).empty()
            && Columns(screen, kRows - 1, 8, 2) == "->";
    })) << testing::PrintToString(engine.Screen());

    // The title centred in the top line, the separator, the clock and the prompt.
    Screen screen = engine.Screen(TmuxEngine::Trailing::Keep);
    ASSERT_EQ(screen.size(), kRows);
    EXPECT_EQ(Columns(screen, 0, 39, 22), "[ Tallowmere Console ]");
    EXPECT_TRUE(IsRule(Columns(screen, 0, 0, 39))) << screen[0];
    EXPECT_TRUE(IsRule(Columns(screen, 0, 61))) << screen[0];
    EXPECT_TRUE(IsRule(Columns(screen, kRows - 2, 0))) << screen[kRows - 2];
    EXPECT_TRUE(std::regex_match(Columns(screen, kRows - 1, 0, 8), std::regex(R"(\[\d\d[: ]\d\d\] )")))
        << screen[kRows - 1];

    // Enter logs the line after the prompt and runs it.
    Edit("markerA", "markerA");
    engine.SendKeys("Enter");
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) {
        return HasRow(screen, 1, kRows - 3, "-> markerA") && HasRow(screen, 1, kRows - 3, "Unknown command \"markerA\"")
            && EditLine(screen).empty();
    }));

    struct Step {
        const char* keys;
        const char* line;
    };
    const Step steps[] = {
        { "abcd", "abcd" },
        { "C-a X", "Xabcd" },
        { "End Y", "XabcdY" },
        { "C-a C-e Z", "XabcdYZ" },
        { "Home C-d", "abcdYZ" },
        { "DC", "bcdYZ" },
        { "C-e BSpace", "bcdY" },
        { "C-h", "bcd" },
        { "Left Left C-k", "b" },
        { "C-u", "" },
        { "Up", "markerA" },
        { "Down", "" },
        { "writebin Tab", "/writebindings" }, // and a blank, which the screen's text drops
        { "C-u c d C-t", "dc" },
    };
    for (const Step& step : steps) {
        Edit(step.keys, step.line);
        if (std::string_view(step.keys) == "writebin Tab") {
            EXPECT_EQ(CursorColumn(), 11 + 15);
        }
    }
    EXPECT_EQ(CursorColumn(), 13) << "Ctrl+T at the end keeps the cursor there";
    Edit("Left Left Right x", "dxc");
    // é as UTF-8 is one character.
    Edit("C-u", "");
    engine.SendKeys("-H c3 a9");
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) { return EditLine(screen) == "é"; }));
    EXPECT_EQ(CursorColumn(), 12);
    Edit("BSpace", "");

    // Two carets show as one in the log.
    engine.SendKeys("'echo a^^b' Enter");
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) {
        for (size_t row = 1; row <= kRows - 3 && row < screen.size(); ++row)
            if (screen[row] == "a^b")
                return true;
        return false;
    }));

    // Page Up shows "(more)" and keeps the view where it is when text arrives.
    engine.SendKeys("listCmds Enter");
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) { return HasRow(screen, 1, kRows - 3, "commands"); }));
    engine.SendKeys("PPage");
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) { return Columns(screen, kRows - 2, 93, 6) == "(more)"; }));
    Screen scrolled = engine.Screen(TmuxEngine::Trailing::Keep);
    Edit("'echo markerB'", "echo markerB");
    Edit("Enter", "");
    Edit("x", "x");
    Screen after = engine.Screen(TmuxEngine::Trailing::Keep);
    EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.begin() + kRows - 2),
        std::vector<std::string>(scrolled.begin() + 1, scrolled.begin() + kRows - 2));
    Edit("BSpace", "");
    for (int i = 0; i < 40; ++i)
        engine.SendKeys("NPage");
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) {
        return IsRule(Columns(screen, kRows - 2, 0)) && HasRow(screen, 1, kRows - 3, "markerB");
    })) << testing::PrintToString(engine.Screen());

    // The frame rate in the top right, and gone again once switched off.
    engine.SendKeys("'set common.cursesShowFPS 1' Enter");
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) {
        return std::regex_match(Columns(screen, 0, 92, 8), std::regex(R"(FPS: *\d+)"));
    })) << testing::PrintToString(engine.Screen());
    engine.SendKeys("'set common.cursesShowFPS 0' Enter");
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) { return IsRule(Columns(screen, 0, 61)); }));

    // A new size lays the screen out again from the kept text; a tiny one keeps the layout.
    ASSERT_EQ(engine.Tmux("resize-window -x 80 -y 24"), 0);
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) {
        return Columns(screen, 0, 29, 22) == "[ Tallowmere Console ]" && IsRule(Columns(screen, 22, 0))
            && Columns(screen, 23, 8, 2) == "->" && HasRow(screen, 1, 21, "markerB");
    })) << testing::PrintToString(engine.Screen());
    ASSERT_EQ(engine.Tmux("resize-window -x 11 -y 24"), 0);
    engine.SendKeys("C-l y");
    ASSERT_EQ(engine.Tmux("resize-window -x 80 -y 24"), 0);
    ASSERT_TRUE(engine.WaitForScreen([](const Screen& screen) {
        return Columns(screen, 0, 29, 22) == "[ Tallowmere Console ]" && Columns(screen, 23, 11) == "y";
    })) << testing::PrintToString(engine.Screen());
    Edit("C-l C-u", "");

    // quit gives the terminal back.
    engine.SendKeys("quit Enter");
    std::optional<int> status = engine.WaitForEnd();
    ASSERT_TRUE(status) << engine.Describe();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(engine.PaneValue("alternate_on"), "0");
}

} // namespace
