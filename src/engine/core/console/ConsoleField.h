#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The console's input line and the history of entered lines, which the terminal console
// edits now and the graphical console will share.
namespace Console {

// Runs one entered line the way every console does: a line beginning with '/' or '\' is a
// command (that character removed, cvars substituted); anything else is given to the
// command named by com_consoleCommand, as the text "%s %s" without cvar substitution.
void BufferConsoleLine(std::string_view text);

// Entered lines, oldest first. Any thread may add (the history file is read at start-up).
class History {
public:
    void Add(std::string line);
    [[nodiscard]] size_t Size() const;
    // The line at index (0 is the oldest); empty when out of range.
    [[nodiscard]] std::string At(size_t index) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

History& ConsoleHistory();

// The edit line: UTF-8 text with the cursor as a byte offset on a character boundary.
class Field {
public:
    explicit Field(History& history = ConsoleHistory())
        : m_history(history)
    {
    }

    [[nodiscard]] const std::string& Text() const { return m_text; }
    [[nodiscard]] size_t Cursor() const { return m_cursor; }

    // Inserts the bytes at the cursor and moves it past them.
    void Insert(std::string_view bytes);
    // Deletes the whole character before the cursor (all of a multi-byte sequence).
    void DeleteBefore();
    void Clear();
    void SetText(std::string text);

    // Walk the history from the newest entry back and forward again; going forward past
    // the newest gives an empty line.
    void HistoryPrevious();
    void HistoryNext();

    // Completes a command name when the line is one word that starts exactly one command.
    // FIXME: argument completion through the commands' own Complete comes with the
    // graphical console.
    void AutoComplete();

    // Adds the line to the history, runs it (BufferConsoleLine) and clears the field.
    void RunCommand();

private:
    History& m_history;
    std::string m_text;
    size_t m_cursor = 0;
    // Entries back from the end of the history; 0 is the line being edited.
    size_t m_historyBack = 0;
};

} // namespace Console
