/*
 * Edits one line of console input as UTF-32 text and turns it into queued commands. UpdateScroll
 * pulls the visible window after a moved cursor, while setting or clearing the text computes the
 * scroll afresh. RunCommand queues the line, hands it to the shared history and empties the field;
 * HistoryPrev and HistoryNext walk that history by an index each field keeps for itself.
 * AutoComplete asks Cmd::CompleteArgument for candidates and types their common part through the
 * field's own edit methods.
 */
#include "engine/core/console/ConsoleField.h"

#include <algorithm>
#include <utility>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/console/ConsoleHistory.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/detail/CommandText.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/String.h"
#include "engine/core/string/Utf8.h"

namespace Console {

namespace {

// Read on the main thread only, where the entered lines run.
Cvar::Cvar<std::string> consoleCommand("com_consoleCommand", "", 0, "");

} // namespace

std::string ConsoleCommand()
{
    return consoleCommand.Get();
}

void BufferConsoleLine(std::string_view text)
{
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) {
        Cmd::BufferCommandTextInternal(text.substr(1), true, nullptr, Cmd::InsertAt::End);
        return;
    }
    // Joined without escaping, so the command gets the text as separate arguments, where
    // RunCommand passes one quoted argument.
    Cmd::BufferCommandText(Str::Format("%s %s", consoleCommand.Get(), text), false);
}

} // namespace Console

namespace {

bool IsBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsCommandMark(char32_t c)
{
    return c == '/' || c == '\\';
}

std::u32string ToUTF32(std::string_view text)
{
    return Str::UTF8To32(text.data(), text.size());
}

std::string ToUTF8(std::u32string_view text)
{
    return Str::UTF32To8(text.data(), text.size());
}

// Folds only A to Z; bytes of multi-byte UTF-8 characters pass unchanged and must match exactly.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text of the last command (after the last terminator that is not quoted); a sentinel
// keeps an empty last command from merging into the one before it.
std::string LastCommand(const std::string& text)
{
    const std::string withSentinel = text + "x";
    std::string_view last = Cmd::detail::SplitIntoCommands(withSentinel).back();
    // The view points into the local withSentinel, so the text is copied out, less the sentinel.
    return std::string(last.substr(0, last.size() - 1));
}

} // namespace

std::string ConsoleField::GetTextUTF8() const
{
    return ToUTF8(m_text);
}

void ConsoleField::SetWidth(int width)
{
    // At least 1, because the scroll formulas use width - 1, which would wrap in unsigned
    // arithmetic for 0.
    m_width = std::max(width, 1);
    UpdateScroll();
}

void ConsoleField::UpdateScroll()
{
    // Unsigned, so that scroll + width cannot overflow when the width is INT_MAX.
    const unsigned cursor = static_cast<unsigned>(m_cursor);
    const unsigned scroll = static_cast<unsigned>(m_scroll);
    const unsigned width = static_cast<unsigned>(m_width);
    const unsigned margin = static_cast<unsigned>(m_scrollMargin);
    if (cursor < scroll)
        m_scroll = static_cast<int>(scroll > margin ? scroll - margin : 0);
    else if (cursor > scroll + width)
        m_scroll = static_cast<int>(cursor - width + std::min(margin, width - 1));
}

void ConsoleField::CursorLeft()
{
    m_cursor = std::max(m_cursor - 1, 0);
    UpdateScroll();
}

void ConsoleField::CursorRight()
{
    m_cursor = std::min(m_cursor + 1, static_cast<int>(m_text.size()));
    UpdateScroll();
}

void ConsoleField::CursorStart()
{
    m_cursor = 0;
    // Set directly, since UpdateScroll goes back by only one margin per call.
    m_scroll = 0;
}

void ConsoleField::CursorEnd()
{
    m_cursor = static_cast<int>(m_text.size());
    UpdateScroll();
}

void ConsoleField::SetCursor(int cursor)
{
    m_cursor = std::clamp(cursor, 0, static_cast<int>(m_text.size()));
    UpdateScroll();
}

void ConsoleField::AddChar(char32_t c)
{
    m_text.insert(m_text.begin() + m_cursor, c);
    ++m_cursor;
    UpdateScroll();
}

void ConsoleField::DeletePrev(int n)
{
    // Clamped to what lies before the cursor: at cursor 2, a request for 5 erases 2. A negative n
    // erases nothing.
    const int count = std::clamp(n, 0, m_cursor);
    m_cursor -= count;
    UpdateScroll();
    m_text.erase(static_cast<size_t>(m_cursor), static_cast<size_t>(count));
}

void ConsoleField::DeleteNext(int n)
{
    const int after = static_cast<int>(m_text.size()) - m_cursor;
    m_text.erase(static_cast<size_t>(m_cursor), static_cast<size_t>(std::clamp(n, 0, after)));
}

void ConsoleField::SetText(std::u32string text)
{
    m_text = std::move(text);
    const int length = static_cast<int>(std::min<size_t>(m_text.size(), INT_MAX));
    m_cursor = length;
    // The forward formula of UpdateScroll, but independent of the old scroll: length 30 at width
    // 10 gives 30 + min(16, 9) - 10 = 29.
    m_scroll = length > m_width ? length + std::min(m_scrollMargin, m_width - 1) - m_width : 0;
}

void ConsoleField::SetText(std::string_view utf8)
{
    SetText(ToUTF32(utf8));
}

void ConsoleField::Clear()
{
    m_text.clear();
    m_cursor = 0;
    m_scroll = 0;
}

void ConsoleField::RunCommand(std::string_view defaultCommand)
{
    if (m_text.empty())
        return;
    // The text is only queued here and runs when the command buffer is next executed.
    std::string line = GetTextUTF8();
    if (IsCommandMark(static_cast<char32_t>(line.front())))
        Cmd::BufferCommandText(std::string_view(line).substr(1), true);
    else if (!defaultCommand.empty())
        Cmd::BufferCommandText(std::string(defaultCommand) + " " + Cmd::Escape(line), true);
    else
        Cmd::BufferCommandText(line, true);
    // AddToHistory returns the list's size, one past the newest entry, so the next HistoryPrev
    // starts at the newest. That holds also when the line repeated the last entry and was not
    // added.
    m_historyPosition = Console::AddToHistory(std::move(line));
    m_savedLine.clear();
    Clear();
}

void ConsoleField::HistoryPrev()
{
    std::string current = GetTextUTF8();
    const size_t size = Console::HistorySize();
    if (size == 0) {
        SetText(current);
        return;
    }
    // Saves a line typed before browsing as well as a recalled entry that was edited since; an
    // unchanged entry is not saved.
    if (!current.empty() && (m_historyPosition >= size || Console::HistoryEntry(m_historyPosition) != current))
        m_savedLine = current;
    // The initial value, all bits set, also lands here and leads to the newest entry.
    if (m_historyPosition >= size)
        m_historyPosition = size - 1;
    else if (m_historyPosition > 0)
        --m_historyPosition;
    SetText(Console::HistoryEntry(m_historyPosition).value_or(""));
}

void ConsoleField::HistoryNext()
{
    const size_t size = Console::HistorySize();
    // The test for 0 comes first because size - 1 would wrap. The saved line is handed out once,
    // so a further call gives an empty line.
    if (size == 0 || m_historyPosition >= size - 1) {
        SetText(std::exchange(m_savedLine, {}));
        m_historyPosition = size;
        return;
    }
    ++m_historyPosition;
    SetText(Console::HistoryEntry(m_historyPosition).value_or(""));
}

void ConsoleField::AutoComplete()
{
    if (m_text.empty() || !IsCommandMark(m_text.front())) {
        m_text.insert(m_text.begin(), U'/');
        // Moves along with the inserted slash, so that the cursor stays behind the same character.
        ++m_cursor;
    }
    // A cursor before the slash has nothing to complete.
    const size_t before = m_cursor > 0 ? static_cast<size_t>(m_cursor - 1) : 0;
    const std::string command = LastCommand(ToUTF8(std::u32string_view(m_text).substr(1, before)));
    Cmd::Args args(command);
    int argNum = args.Argc();
    std::string prefix;
    // Behind a blank a new argument starts: "/echo a" completes argument 1 with prefix "a", "/echo
    // a " completes argument 2 with no prefix. The Argc test must come first, as it guards the
    // index when the cursor is 0.
    if (args.Argc() > 0 && !IsBlank(m_text[static_cast<size_t>(m_cursor - 1)])) {
        argNum = args.Argc() - 1;
        prefix = args.Argv(argNum);
    }
    Cmd::CompletionList candidates = Cmd::CompleteArgument(args, argNum);
    if (candidates.empty())
        return;
    // Sorted because unique drops only neighbours; a duplicate left in would count as a second
    // candidate and suppress the closing blank.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::string completion = candidates.front().first;
    size_t longest = 0;
    // Cuts completion down to what it shares with each name, ignoring ASCII case:
    // "fieldtest_alpha" and "fieldtest_alps" leave "fieldtest_alp". The letters keep the case of
    // the first candidate in order.
    for (const auto& [name, description] : candidates) {
        size_t shared = 0;
        while (shared < completion.size() && shared < name.size()
            && LowerAscii(completion[shared]) == LowerAscii(name[shared]))
            ++shared;
        completion.resize(shared);
        longest = std::max(longest, name.size());
    }
    const bool blankAtCursor = static_cast<size_t>(m_cursor) < m_text.size() && IsBlank(m_text[static_cast<size_t>(m_cursor)]);
    if (candidates.size() == 1 && !blankAtCursor && completion != "/")
        completion += ' ';

    // The typed prefix is replaced rather than extended, so the result takes the candidate's case.
    // Its length is counted in UTF-32 characters, as DeletePrev expects, not in bytes.
    DeletePrev(static_cast<int>(ToUTF32(prefix).size()));
    for (char32_t c : ToUTF32(completion))
        AddChar(c);
    UpdateScroll();

    if (candidates.size() < 2)
        return;
    // The line goes to the log, so it is masked like a history line.
    Log::Notice("^3-> ^*%s", Console::MaskSecrets(GetTextUTF8()));
    for (const auto& [name, description] : candidates)
        Log::Notice("   %s%s %s", name, std::string(longest - name.size(), ' '), description);
}
