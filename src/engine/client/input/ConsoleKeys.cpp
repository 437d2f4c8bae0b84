/*
 * Applies a key to the open console, changing either the edit line in g_consoleField or the scroll
 * position in con.bottomDisplayedLine. Con_HandleKey reads the modifiers from the key table, then
 * sends characters typed with Ctrl to one switch and engine key numbers to another; a character
 * without Ctrl is ignored here. Both Enter keys go through RunEditLine, which scrolls, echoes the
 * line to the log and runs it, in that order.
 */
#include "engine/client/input/ConsoleKeys.h"

#include <algorithm>
#include <climits>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/console/ConsolePaste.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/detail/SdlKeyboard.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"

namespace {

using Keyboard::Key;

// Engine key numbers.
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kBackspace = 127;
constexpr int kCommand = 128;
constexpr int kUpArrow = 132;
constexpr int kDownArrow = 133;
constexpr int kLeftArrow = 134;
constexpr int kRightArrow = 135;
constexpr int kAlt = 136;
constexpr int kCtrl = 137;
constexpr int kShift = 138;
constexpr int kIns = 139;
constexpr int kDel = 140;
constexpr int kPageDown = 141;
constexpr int kPageUp = 142;
constexpr int kHome = 143;
constexpr int kEnd = 144;
constexpr int kKeypadHome = 160;
constexpr int kKeypadUpArrow = 161;
constexpr int kKeypadPageUp = 162;
constexpr int kKeypadEnd = 166;
constexpr int kKeypadDownArrow = 167;
constexpr int kKeypadPageDown = 168;
constexpr int kKeypadEnter = 169;
constexpr int kKeypadIns = 170;
constexpr int kKeypadDel = 171;
constexpr int kKeypadEquals = 177;
constexpr int kWheelDown = 183;
constexpr int kWheelUp = 184;
constexpr int kWindows = 329;
constexpr int kMode = 331;

constexpr int kNumLockModifier = 0x1000;

bool IsHeld(int keynum)
{
    // Uses find so that asking about a key does not add it to the table; a key without an entry
    // counts as up.
    const Keyboard::KeyTable& table = Keyboard::GetKeyTable();
    auto entry = table.find(Key { Key::KEYNUM, keynum });
    return entry != table.end() && entry->second.down;
}

int LineCount()
{
    return static_cast<int>(con.lines.size());
}

// The keypad's editing keys, which type digits while NumLock is on.
bool IsKeypadEditingKey(int keynum)
{
    // The range 160 to 168 stops just short of keypad Enter, 169, which therefore still runs the
    // line under NumLock.
    return (keynum >= kKeypadHome && keynum <= kKeypadPageDown) || keynum == kKeypadIns || keynum == kKeypadDel
        || keynum == kKeypadEquals;
}

void HandleControlCharacter(int character)
{
    // Only lower-case letters match; an upper-case one reaches the default and does nothing.
    switch (character) {
    case 'a':
        g_consoleField.CursorStart();
        break;
    case 'e':
        g_consoleField.CursorEnd();
        break;
    case 'c':
    case 'u':
        g_consoleField.Clear();
        break;
    case 'd':
        g_consoleField.DeleteNext(1);
        break;
    case 'k':
        // INT_MAX stands for everything from the cursor to the end of the line.
        g_consoleField.DeleteNext(INT_MAX);
        break;
    case 'l':
        // Queued, not run here: the scrollback is cleared when the command buffer next executes.
        Cmd::BufferCommandText("clear");
        break;
    case 'n':
        g_consoleField.HistoryNext();
        break;
    case 'p':
        g_consoleField.HistoryPrev();
        break;
    case 'v':
        Con_Paste();
        break;
    default:
        break;
    }
}

void RunEditLine()
{
    // Moves the view to the newest line before the echo is logged. A con_scrollLock of 2 or more
    // leaves the view where the user scrolled it.
    if (Cvar_VariableIntegerValueOr("con_scrollLock", 0) <= 1)
        con.bottomDisplayedLine = LineCount() - 1;
    Log::Notice("]%s", g_consoleField.GetTextUTF8());
    const Client::ConnState state = Client::Static().state;
    // Only an active connection passes a default command for text that names none, such as "say";
    // in other states the text itself is run as a command.
    g_consoleField.RunCommand(state == Client::ConnState::Active ? Cvar_VariableString("cl_consoleCommand") : "");
    const auto& redraw = Client::ConsoleHost().redrawScreen;
    if (state == Client::ConnState::Disconnected && redraw)
        redraw();
}

void HandleKeyNumber(int keynum, bool ctrl, bool shift)
{
    if (IsKeypadEditingKey(keynum) && (Keyboard::detail::GetSdlKeyboard().modState() & kNumLockModifier))
        return;
    const int visible = con.visibleAmountOfLines;
    // A reference, so after Con_PageUp or Con_PageDown it already holds the moved position, on
    // which the Ctrl cases build.
    int& bottom = con.bottomDisplayedLine;
    switch (keynum) {
    case kEnter:
    case kKeypadEnter:
        RunEditLine();
        break;
    case kEscape:
        // The command toggles, so without this check Escape would open a closed console.
        if (con.isOpened)
            Con_ToggleCmd();
        break;
    case kTab:
        g_consoleField.AutoComplete();
        break;
    case kUpArrow:
    case kKeypadUpArrow:
        g_consoleField.HistoryPrev();
        break;
    case kDownArrow:
    case kKeypadDownArrow:
        g_consoleField.HistoryNext();
        break;
    case kWheelUp:
        if (shift) {
            g_consoleField.HistoryPrev();
            break;
        }
        Con_PageUp();
        // Ctrl goes a full screen beyond the page step, but not above the first screen. With 10
        // lines visible, a bottom of 24 becomes 14, while 10 becomes 9, the last line of the first
        // screen.
        if (ctrl && LineCount() >= visible)
            bottom = visible >= bottom - visible ? visible - 1 : bottom - visible;
        break;
    case kWheelDown:
        if (shift) {
            g_consoleField.HistoryNext();
            break;
        }
        Con_PageDown();
        // The last index caps the extra screen: with 30 lines and 10 visible, 25 would become 35
        // and ends at 29.
        if (ctrl)
            bottom = std::min(bottom + visible, LineCount() - 1);
        break;
    case kPageUp:
    case kKeypadPageUp:
        Con_PageUp();
        break;
    case kPageDown:
    case kKeypadPageDown:
        Con_PageDown();
        break;
    case kHome:
    case kKeypadHome:
        if (ctrl) {
            const int mark = con.lastReadLineIndex;
            // The first press goes to the last read line, the second to the top. With mark 5, 10
            // visible and 30 lines the limit is 15: a bottom of 29 goes to 15, and 15, no longer
            // beyond the limit, goes to 9. A mark of 0 goes straight to the top.
            if (mark != 0 && bottom > std::min(visible, LineCount() - 1) + mark)
                bottom = std::min(mark + visible, LineCount() - 1);
            else
                bottom = visible - 1;
        } else if (keynum == kHome) {
            // Keypad Home without Ctrl takes neither branch and leaves the cursor alone.
            g_consoleField.CursorStart();
        }
        break;
    case kEnd:
    case kKeypadEnd:
        if (ctrl)
            bottom = LineCount() - 1;
        else if (keynum == kEnd)
            g_consoleField.CursorEnd();
        break;
    case kBackspace:
        g_consoleField.DeletePrev(1);
        break;
    case kDel:
        g_consoleField.DeleteNext(1);
        break;
    case kLeftArrow:
        g_consoleField.CursorLeft();
        break;
    case kRightArrow:
        g_consoleField.CursorRight();
        break;
    case kIns:
        if (shift)
            Con_Paste();
        else
            Con_SetOverstrike(!Con_IsOverstrike());
        break;
    default:
        break;
    }
}

} // namespace

void Con_HandleKey(Key key)
{
    if (IsHeld(kAlt) || IsHeld(kCommand) || IsHeld(kMode) || IsHeld(kWindows))
        return;
    const bool ctrl = IsHeld(kCtrl);
    const bool shift = IsHeld(kShift);
    if (key.kind == Key::CHARACTER && ctrl)
        HandleControlCharacter(key.id);
    else if (key.kind == Key::KEYNUM)
        HandleKeyNumber(key.id, ctrl, shift);
}
