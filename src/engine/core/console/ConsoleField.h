#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace Console {

// Runs one line of plain standard input the way the event loop does: a line beginning with
// '/' or '\' is a command (that character removed, cvars substituted); anything else is
// given to the command named by com_consoleCommand, as the text "%s %s" without cvar
// substitution.
void BufferConsoleLine(std::string_view text);
// The command that plain text entered on a console goes to (com_consoleCommand); empty when
// such text runs as a command line itself.
[[nodiscard]] std::string ConsoleCommand();

} // namespace Console

// The one-line editor behind every console input line (the graphical console's, the plain
// terminal's, the curses console's): Unicode text, a cursor, and a horizontal scroll for a
// visible width. Positions and widths count UTF-32 characters; every operation keeps the
// cursor within the text. Main thread only; the history it recalls is shared.
class ConsoleField {
public:
    static constexpr int kDefaultWidth = INT_MAX;
    static constexpr int kScrollMargin = 16;

    [[nodiscard]] const std::u32string& GetText() const { return m_text; }
    [[nodiscard]] std::string GetTextUTF8() const;
    [[nodiscard]] int GetCursor() const { return m_cursor; }
    [[nodiscard]] int GetScroll() const { return m_scroll; }
    [[nodiscard]] int GetWidth() const { return m_width; }

    // 0 or less gives 1.
    void SetWidth(int width);
    // Keeps the cursor in view: one margin step back when it left on the left, or just far
    // enough forward (plus the margin) when it left on the right.
    void UpdateScroll();

    void CursorLeft();
    void CursorRight();
    // Ctrl+A and Home: cursor and scroll 0.
    void CursorStart();
    // Ctrl+E and End.
    void CursorEnd();
    void SetCursor(int cursor);

    void AddChar(char32_t c);
    // Erase at most n characters before, respectively after, the cursor.
    void DeletePrev(int n);
    void DeleteNext(int n);
    // Cursor at the end, scrolled so that it shows with the margin.
    void SetText(std::u32string text);
    void SetText(std::string_view utf8);
    // Empty text, cursor and scroll 0.
    void Clear();

    // Runs the text: a leading '/' or '\' makes it a command, else it goes to the default
    // command as one quoted argument (or runs as it is when there is none). The history
    // gets the line unchanged; the field is emptied.
    void RunCommand(std::string_view defaultCommand);

    // Older and newer history entries. An edited line is saved when browsing starts and
    // comes back past the newest entry.
    void HistoryPrev();
    void HistoryNext();

    // Tab: completes the argument at the cursor of the last command in the line, through
    // the command's own completion; with several candidates lists them.
    void AutoComplete();

private:
    std::u32string m_text;
    int m_scrollMargin = kScrollMargin;
    int m_width = kDefaultWidth;
    int m_scroll = 0;
    int m_cursor = 0;
    // Index into the history while browsing; all bits set before any; the history's size
    // after a command.
    size_t m_historyPosition = static_cast<size_t>(-1);
    std::string m_savedLine;
};
