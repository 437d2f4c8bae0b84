#include "engine/core/console/ConsoleField.h"

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/string/Format.h"

namespace Console {

namespace {

// Read on the main thread only, where the entered lines run.
Cvar::Cvar<std::string> consoleCommand("com_consoleCommand", "", 0, "");

} // namespace

void BufferConsoleLine(std::string_view text)
{
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) {
        Cmd::BufferCommandTextInternal(text.substr(1), true, nullptr, Cmd::InsertAt::End);
        return;
    }
    Cmd::BufferCommandText(Str::Format("%s %s", consoleCommand.Get(), text), false);
}

void History::Add(std::string line)
{
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
}

size_t History::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_lines.size();
}

std::string History::At(size_t index) const
{
    std::lock_guard lock(m_mutex);
    return index < m_lines.size() ? m_lines[index] : std::string();
}

void History::Clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

History& ConsoleHistory()
{
    static History history;
    return history;
}

namespace {

bool IsContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

void Field::Insert(std::string_view bytes)
{
    m_text.insert(m_cursor, bytes);
    m_cursor += bytes.size();
}

void Field::DeleteBefore()
{
    if (m_cursor == 0)
        return;
    size_t start = m_cursor - 1;
    while (start > 0 && IsContinuationByte(m_text[start]))
        --start;
    m_text.erase(start, m_cursor - start);
    m_cursor = start;
}

void Field::Clear()
{
    m_text.clear();
    m_cursor = 0;
}

void Field::SetText(std::string text)
{
    m_text = std::move(text);
    m_cursor = m_text.size();
}

void Field::HistoryPrevious()
{
    if (m_historyBack >= m_history.Size())
        return;
    ++m_historyBack;
    SetText(m_history.At(m_history.Size() - m_historyBack));
}

void Field::HistoryNext()
{
    if (m_historyBack == 0)
        return;
    --m_historyBack;
    SetText(m_historyBack == 0 ? std::string() : m_history.At(m_history.Size() - m_historyBack));
}

void Field::AutoComplete()
{
    std::string_view text = m_text;
    bool slash = !text.empty() && (text.front() == '/' || text.front() == '\\');
    std::string_view word = slash ? text.substr(1) : text;
    if (word.empty() || word.find(' ') != std::string_view::npos)
        return;
    Cmd::CompletionList candidates = Cmd::CompleteCommandNames(word);
    if (candidates.size() != 1)
        return;
    SetText(std::string(slash ? text.substr(0, 1) : std::string_view()) + candidates.front().first + " ");
}

void Field::RunCommand()
{
    std::string line = std::move(m_text);
    Clear();
    m_historyBack = 0;
    if (!line.empty())
        m_history.Add(line);
    BufferConsoleLine(line);
}

} // namespace Console
