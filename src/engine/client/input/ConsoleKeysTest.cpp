/*
 * Sends single keys to Con_HandleKey and checks the edit line, the scroll position, the commands
 * that ran, overstrike and the console's input ownership. The console, its host hooks and the
 * connection state are globals that outlive a test, so the fixture resets them before and after
 * each one. Press also executes the command buffer, so that what a key only queued has happened by
 * the time the expectations look. Tables of cases set their whole starting state or rely on the
 * row before ending where it began.
 */
#include "engine/client/input/ConsoleKeys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/console/ConsolePaste.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/console/detail/Clipboard.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/testing/PosedKeyboard.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using Keyboard::Key;

// The handler's own constants sit in its unnamed namespace, so these copies, and the bare numbers
// in the cases, must be kept equal to them by hand.
constexpr int kAlt = 136;
constexpr int kCtrl = 137;
constexpr int kShift = 138;
constexpr int kNumLock = 0x1000;

Key Keynum(int id)
{
    return { Key::KEYNUM, id };
}

Key Character(int id)
{
    return { Key::CHARACTER, id };
}

// At namespace scope because commands are registered as plain functions, which cannot reach the
// fixture; SetUp empties it for each test.
std::vector<std::string> ranCommands;

void RecordCommand()
{
    // Keeps the name and the first argument only: "/recorded a" becomes "recorded|a", and a
    // command without arguments ends in a bare "|".
    ranCommands.push_back(std::string(Cmd_Argv(0)) + "|" + (Cmd_Argc() > 1 ? Cmd_Argv(1) : ""));
}

class ConsoleKeys : public testing::Test {
protected:
    void SetUp() override
    {
        Con_Init();
        Cvar_Reset("con_scrollLock");
        // Registers the default command that the handler reads when the connection is active.
        Cvar_Get("cl_consoleCommand", "say", 0);
        con = {};
        Client::ConsoleHost() = {};
        // Counts redraws through this fixture, so the hook must not outlive it; TearDown replaces
        // the whole host record.
        Client::ConsoleHost().redrawScreen = [this] { ++redraws; };
        Client::Static().state = Client::ConnState::Disconnected;
        // "say" receives text that names no command, "recorded" is called by name; one recorder
        // serves both.
        for (const char* name : { "say", "recorded" })
            Cmd_AddCommand(name, &RecordCommand);
        ranCommands.clear();
    }
    void TearDown() override
    {
        Hold({});
        for (const char* name : { "say", "recorded" })
            Cmd_RemoveCommand(name);
        Client::ConsoleHost() = {};
        Client::Static().state = Client::ConnState::Disconnected;
        Con_SetOverstrike(false);
        g_consoleField.Clear();
        con = {};
    }

    static void Hold(const std::vector<int>& keys)
    {
        // Lifts all six modifiers that the handler reads before pressing the wanted ones, so no
        // case inherits a key from the one before. 128, 329 and 331 are Command, Windows and Mode.
        for (int id : { kAlt, kCtrl, kShift, 128, 329, 331 })
            Keyboard::GetKeyTable()[Keynum(id)].down = false;
        for (int id : keys)
            Keyboard::GetKeyTable()[Keynum(id)].down = true;
    }

    // Runs what the key put in the command buffer.
    void Press(Key key)
    {
        Con_HandleKey(key);
        Cmd::ExecuteCommandBuffer();
    }

    PosedKeyboard keyboard;
    int redraws = 0;
};

// "hello world" with the cursor after "hello", in a scrollback of 30 lines of which 10 show.
TEST_F(ConsoleKeys, EveryKeyOfTheTable)
{
    // The held keys, numLock and bottomBefore are the starting state; text, cursor and bottomAfter
    // are what the key must leave, including the values it must not touch.
    struct Case {
        const char* name;
        Key key;
        std::vector<int> held;
        bool numLock;
        int bottomBefore;
        const char* text;
        int cursor;
        int bottomAfter;
    };
    // A page step is 5 lines here, so PGUP takes 29 to 24 and Ctrl with the wheel goes on to 14.
    // From 15 the page reaches 10 and the extra screen stops at 9. Downwards 10 goes to 15 and
    // then 25, while 20 goes to 25 and is capped at 29. The row for Ctrl+l expects -1, the bottom
    // of an empty scrollback.
    const Case cases[] = {
        { "Ctrl+a", Character('a'), { kCtrl }, false, 20, "hello world", 0, 20 },
        { "Ctrl+e", Character('e'), { kCtrl }, false, 20, "hello world", 11, 20 },
        { "Ctrl+c", Character('c'), { kCtrl }, false, 20, "", 0, 20 },
        { "Ctrl+u", Character('u'), { kCtrl }, false, 20, "", 0, 20 },
        { "Ctrl+d", Character('d'), { kCtrl }, false, 20, "helloworld", 5, 20 },
        { "Ctrl+k", Character('k'), { kCtrl }, false, 20, "hello", 5, 20 },
        { "Ctrl+l clears the scrollback", Character('l'), { kCtrl }, false, 20, "hello world", 5, -1 },
        { "a plain character does nothing here", Character('a'), {}, false, 20, "hello world", 5, 20 },
        { "Ctrl+x does nothing", Character('x'), { kCtrl }, false, 20, "hello world", 5, 20 },
        { "BACKSPACE", Keynum(127), {}, false, 20, "hell world", 4, 20 },
        { "DEL", Keynum(140), {}, false, 20, "helloworld", 5, 20 },
        { "LEFTARROW", Keynum(134), {}, false, 20, "hello world", 4, 20 },
        { "RIGHTARROW", Keynum(135), {}, false, 20, "hello world", 6, 20 },
        { "HOME", Keynum(143), {}, false, 20, "hello world", 0, 20 },
        { "END", Keynum(144), {}, false, 20, "hello world", 11, 20 },
        { "KP_HOME without Ctrl does nothing", Keynum(160), {}, false, 20, "hello world", 5, 20 },
        { "KP_END without Ctrl does nothing", Keynum(166), {}, false, 20, "hello world", 5, 20 },
        { "Alt held blocks every key", Keynum(127), { kAlt }, false, 20, "hello world", 5, 20 },
        { "Windows held blocks every key", Keynum(143), { 329 }, false, 20, "hello world", 5, 20 },
        { "PGUP", Keynum(142), {}, false, 29, "hello world", 5, 24 },
        { "KP_PGUP", Keynum(162), {}, false, 29, "hello world", 5, 24 },
        { "KP_PGUP under NumLock does nothing", Keynum(162), {}, true, 29, "hello world", 5, 29 },
        { "PGDN", Keynum(141), {}, false, 20, "hello world", 5, 25 },
        { "KP_PGDN", Keynum(168), {}, false, 20, "hello world", 5, 25 },
        { "MWHEELUP", Keynum(184), {}, false, 29, "hello world", 5, 24 },
        { "Ctrl+MWHEELUP goes a screen further", Keynum(184), { kCtrl }, false, 29, "hello world", 5, 14 },
        { "Ctrl+MWHEELUP stops at the first screen", Keynum(184), { kCtrl }, false, 15, "hello world", 5, 9 },
        { "MWHEELDOWN", Keynum(183), {}, false, 20, "hello world", 5, 25 },
        { "Ctrl+MWHEELDOWN goes a screen further", Keynum(183), { kCtrl }, false, 10, "hello world", 5, 25 },
        { "Ctrl+MWHEELDOWN stops at the last line", Keynum(183), { kCtrl }, false, 20, "hello world", 5, 29 },
        { "Ctrl+END", Keynum(144), { kCtrl }, false, 20, "hello world", 5, 29 },
        { "Ctrl+KP_END", Keynum(166), { kCtrl }, false, 20, "hello world", 5, 29 },
        { "Ctrl+HOME far below the mark goes to it", Keynum(143), { kCtrl }, false, 29, "hello world", 5, 15 },
        { "Ctrl+HOME near the mark goes to the top", Keynum(160), { kCtrl }, false, 12, "hello world", 5, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each row, since rows change the text, the cursor and the view, and Ctrl+l
        // empties the scrollback.
        con.lines.assign(30, "line");
        con.visibleAmountOfLines = 10;
        // A mark other than 0 lets the Ctrl+HOME rows tell the two targets apart: 29 lies beyond 5
        // + 10 and goes to 15, 12 does not and goes to 9.
        con.lastReadLineIndex = 5;
        con.bottomDisplayedLine = c.bottomBefore;
        g_consoleField.SetText("hello world");
        g_consoleField.SetCursor(5);
        // The handler reads NumLock from the modifier state and not from the key table, so Hold
        // cannot set it.
        PosedKeyboard::SetModState(c.numLock ? kNumLock : 0);
        Hold(c.held);
        Press(c.key);
        EXPECT_EQ(g_consoleField.GetTextUTF8(), c.text);
        EXPECT_EQ(g_consoleField.GetCursor(), c.cursor);
        EXPECT_EQ(con.bottomDisplayedLine, c.bottomAfter);
    }
}

TEST_F(ConsoleKeys, EnterLogsTheLineAndRunsItWithSayAsDefaultOnlyWhenActive)
{
    struct Case {
        Client::ConnState state;
        const char* text;
        const char* ran;
        int redraws;
    };
    // The first two rows differ only in the slash, which keeps active text from becoming an
    // argument of "say". The Connected row has no prefix and still runs as a command, and only the
    // Disconnected row expects a redraw.
    const Case cases[] = {
        { Client::ConnState::Active, "hello there", "say|hello there", 0 },
        { Client::ConnState::Active, "/recorded a", "recorded|a", 0 },
        { Client::ConnState::Connected, "recorded b", "recorded|b", 0 },
        { Client::ConnState::Disconnected, "\\recorded c", "recorded|c", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ranCommands.clear();
        redraws = 0;
        Client::Static().state = c.state;
        g_consoleField.SetText(c.text);
        CaptureTarget terminal;
        Press(Keynum(13));
        EXPECT_EQ(terminal.lines.at(0), std::string("]") + c.text);
        // Compares the whole list, so a command that ran twice, or a second one beside it, fails
        // too.
        EXPECT_EQ(ranCommands, std::vector<std::string> { c.ran });
        EXPECT_EQ(g_consoleField.GetTextUTF8(), "");
        EXPECT_EQ(redraws, c.redraws);
    }
    // The line is in the history.
    Press(Keynum(132));
    // The entry returns with its backslash: history keeps the text as typed, not the command that
    // ran.
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "\\recorded c");
    Press(Keynum(133));
    // Going newer than the newest entry gives an empty line.
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "");
}

TEST_F(ConsoleKeys, EnterMovesTheViewToTheEndUnderScrollLockOneOrLess)
{
    // The values lie on both sides of the handler's limit of 1.
    for (const char* scrollLock : { "0", "1", "2", "3" }) {
        SCOPED_TRACE(scrollLock);
        Cvar_Set("con_scrollLock", scrollLock);
        con.lines.assign(30, "line");
        con.bottomDisplayedLine = 10;
        CaptureTarget terminal;
        // Keypad Enter, so that the second Enter key is covered as well; the edit line is empty
        // here.
        Press(Keynum(169));
        // Looks at the first character only, which is enough while the values have one digit. 29
        // is the last of 30 lines, 10 the untouched position.
        EXPECT_EQ(con.bottomDisplayedLine, scrollLock[0] <= '1' ? 29 : 10);
    }
}

TEST_F(ConsoleKeys, EscapeClosesInsTogglesOverstrikeTabCompletes)
{
    // Escape does nothing unless the console counts as open, and the owner bit must be set for its
    // clearing to show.
    con.isOpened = true;
    Client::Static().inputOwners = Client::kCatchConsole;
    Press(Keynum(27));
    EXPECT_EQ(Client::Static().inputOwners & Client::kCatchConsole, 0);

    Press(Keynum(139));
    EXPECT_TRUE(Con_IsOverstrike());
    Press(Keynum(139));
    EXPECT_FALSE(Con_IsOverstrike());

    // Completion adds a leading slash and a trailing space to the finished name.
    g_consoleField.SetText("toggleCons");
    CaptureTarget terminal;
    Press(Keynum(9));
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "/toggleConsole ");
}

TEST_F(ConsoleKeys, TheOtherHistoryAndPasteKeys)
{
    // Puts one entry in the history for the cases below; Enter also leaves the edit line empty.
    g_consoleField.SetText("recorded one");
    {
        CaptureTarget terminal;
        Press(Keynum(13));
    }
    struct Case {
        const char* name;
        Key older;
        Key newer;
        std::vector<int> held;
    };
    const Case cases[] = {
        { "Ctrl+p and Ctrl+n", Character('p'), Character('n'), { kCtrl } },
        { "Shift and the wheel", Keynum(184), Keynum(183), { kShift } },
        { "the keypad's arrows", Keynum(161), Keynum(167), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hold(c.held);
        Press(c.older);
        // Each pair steps to the entry and back to the empty line, so every row, and the paste
        // after the loop, starts from an empty one.
        EXPECT_EQ(g_consoleField.GetTextUTF8(), "recorded one");
        Press(c.newer);
        EXPECT_EQ(g_consoleField.GetTextUTF8(), "");
    }

    // A fixed text in place of the system clipboard makes the result the same on each machine.
    Console::detail::SetClipboardReader([] { return std::optional<std::string>("pasted"); });
    Hold({ kCtrl });
    Press(Character('v'));
    Hold({ kShift });
    Press(Keynum(139));
    // One copy from Ctrl+v and one from Shift+Ins, each inserted at the cursor that the last one
    // left at the end.
    EXPECT_EQ(g_consoleField.GetTextUTF8(), "pastedpasted");
    // Shift must turn Ins into a paste without also toggling overstrike.
    EXPECT_FALSE(Con_IsOverstrike());
    // TearDown does not reset the reader, so the test takes its own out again.
    Console::detail::SetClipboardReader(nullptr);
}

} // namespace
