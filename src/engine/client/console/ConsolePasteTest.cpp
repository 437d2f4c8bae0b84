/*
 * Tests pasting into the console's edit line with a reader that returns a test variable in place
 * of the system clipboard. The cases cover the filter, the byte limit and overstrike mode. The
 * fixture empties the line around each test and afterwards restores the reader and the insert
 * mode, which are globals.
 */
#include "engine/client/console/ConsolePaste.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/console/detail/Clipboard.h"

namespace {

// No value stands for a clipboard without text.
std::optional<std::string> clipboard;

std::optional<std::string> ReadTestClipboard()
{
    return clipboard;
}

class ConsolePaste : public testing::Test {
protected:
    void SetUp() override
    {
        Console::detail::SetClipboardReader(&ReadTestClipboard);
        g_consoleField.Clear();
    }
    void TearDown() override
    {
        // Null brings the SDL reader back.
        Console::detail::SetClipboardReader(nullptr);
        Con_SetOverstrike(false);
        g_consoleField.Clear();
    }
};

TEST_F(ConsolePaste, FiltersAndTypesTheClipboard)
{
    struct Case {
        const char* name;
        std::string clipboard;
        std::string typed;
    };
    // Some literals are split because a hex escape would otherwise swallow a following letter such
    // as a or b.
    const Case cases[] = {
        { "tab and line feed arrive as blanks", "a\tb\nc\r", "a b c " },
        { "an invalid byte is dropped", "a\xff" "b\xc3(", "ab(" },
        { "overlong and surrogate forms are dropped", "\xc0\xaf" "x\xed\xa0\x80y", "xy" },
        { "C1 controls, U+FEFF and U+FFFE are dropped", "\xc2\x85" "a\xef\xbb\xbf" "b\xef\xbf\xbe", "ab" },
        { "characters are kept", "é€😀\x7f", "é€😀 " },
        { "a cut character at the end is dropped", "ab\xe2\x82", "ab" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard = c.clipboard;
        g_consoleField.Clear();
        Con_Paste();
        EXPECT_EQ(g_consoleField.GetTextUTF8(), c.typed);
    }
}

TEST_F(ConsolePaste, AtMost1023BytesOfWholeCharacters)
{
    std::string accents;
    for (int i = 0; i < 600; ++i)
        accents += "é";
    // One byte and 511 two-byte accents make exactly 1023 bytes, which is 512 characters.
    clipboard = "a" + accents;
    Con_Paste();
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "a" + accents.substr(0, 1022));
    EXPECT_EQ(g_consoleField.GetText().size(), 512u);

    g_consoleField.Clear();
    clipboard = std::string(2000, 'x');
    Con_Paste();
    EXPECT_EQ(g_consoleField.GetText().size(), 1023u);

    g_consoleField.Clear();
    clipboard.reset();
    Con_Paste();
    EXPECT_TRUE(g_consoleField.GetText().empty());
}

TEST_F(ConsolePaste, OverstrikeReplacesTheCharacterAtTheCursor)
{
    g_consoleField.SetText("abcd");
    // The cursor stands on b, so X replaces b and Y replaces c.
    g_consoleField.SetCursor(1);
    clipboard = "XY";
    Con_SetOverstrike(true);
    Con_Paste();
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "aXYd");
    Con_SetOverstrike(false);
    // The cursor is now at 3, so z goes in before d.
    Con_TypeChar('z');
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "aXYzd");
}

} // namespace
