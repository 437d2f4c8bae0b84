/*
 * Reads one input descriptor without blocking and turns its bytes into edits of a command line or
 * into queued line events. StartInput builds the one process-wide state for a mode, PollInput
 * dispatches on that mode, and StopInput resets it. Raw bytes go through RawLineEditor, which runs
 * entered lines itself, so such polls report no queued events. Plain bytes go through
 * LineSplitter, and each finished line is queued. End of plain input sets the mode to None, after
 * which polls do nothing.
 */
#include "engine/core/console/ConsoleInput.h"

#include <cerrno>
#include <memory>
#include <utility>

#include <poll.h>
#include <unistd.h>

#include "engine/core/console/CursesConsole.h"
#include "engine/core/console/ConsoleField.h"
#include "engine/core/event/EventQueue.h"
#include "engine/core/string/Utf8.h"
#include "engine/core/console/TTYConsole.h"

namespace Console {

namespace {

constexpr int kEscape = 27;
constexpr int kTab = '\t';
constexpr int kNewline = '\n';
constexpr int kCtrlU = 21;
constexpr int kBackspace = 8;
constexpr int kDelete = 127;

// Bytes of the UTF-8 character that the byte leads; 1 for a byte that cannot lead.
size_t LeadWidth(unsigned char lead)
{
    // 0xc0 and 0xc1 could lead only overlong forms, and 0xf5 upwards would pass U+10FFFF, so they
    // get width 1 like a stray continuation byte.
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 1;
}

std::string UpToZero(std::string_view text)
{
    return std::string(text.substr(0, text.find('\0')));
}

} // namespace

// The terminal's copy of the text is renewed between hiding and showing; without that the line
// from before the edit would be shown again.
void RawLineEditor::Change(const std::function<void()>& edit)
{
    TTYConsole_HideInputLine();
    edit();
    TTYConsole_SetEditLine(m_field.GetTextUTF8());
    TTYConsole_ShowInputLine();
}

void RawLineEditor::Discard(const std::function<int()>& readByte)
{
    while (readByte() >= 0) { }
}

void RawLineEditor::TypeByte(unsigned char byte)
{
    if (byte < 0x80 && m_partial.empty()) {
        Change([&] { m_field.AddChar(byte); });
        return;
    }
    // A byte that cannot continue the gathered ones ends them as they are.
    if (!m_partial.empty() && (byte & 0xc0) != 0x80) {
        std::string partial = std::exchange(m_partial, {});
        Change([&] {
            for (char32_t c : Str::UTF8To32(partial.data(), partial.size()))
                m_field.AddChar(c);
        });
        // m_partial is empty now, so this recurses once at most: the byte is typed as ASCII or
        // begins a new group.
        TypeByte(byte);
        return;
    }
    m_partial.push_back(static_cast<char>(byte));
    // For 0xc3 0xa9 the first byte waits, as its width is 2; the second completes the pair and the
    // field gets one character.
    if (m_partial.size() < LeadWidth(static_cast<unsigned char>(m_partial.front())))
        return;
    std::string whole = std::exchange(m_partial, {});
    Change([&] {
        for (char32_t c : Str::UTF8To32(whole.data(), whole.size()))
            m_field.AddChar(c);
    });
}

void RawLineEditor::HandleInput(const std::function<int()>& readByte)
{
    for (int byte = readByte(); byte >= 0; byte = readByte()) {
        // Tested before the typing branch, since 127 is above 32 and would be added as text. The
        // cast lets an erase character of 128 or above match, as byte is never negative here.
        if (byte == kDelete || byte == kBackspace || byte == static_cast<unsigned char>(m_eraseChar)) {
            m_partial.clear();
            Change([&] { m_field.DeletePrev(1); });
            Discard(readByte);
            return;
        }
        if (byte == 0 || byte >= 32) {
            TypeByte(static_cast<unsigned char>(byte));
            continue;
        }
        if (byte == kNewline) {
            // The entered line stays on the screen; the new prompt goes below it.
            m_field.RunCommand(Console::ConsoleCommand());
            // Change is not used, as it would hide the entered line. The text is taken after
            // RunCommand, so the terminal gets what the field holds for the new prompt.
            TTYConsole_SetEditLine(m_field.GetTextUTF8());
            TTYConsole_Write("\n]");
            continue;
        }
        if (byte == kTab) {
            Change([&] { m_field.AutoComplete(); });
            continue;
        }
        if (byte == kCtrlU) {
            Change([&] { m_field.Clear(); });
            continue;
        }
        if (byte == kEscape) {
            // Up arrives as ESC [ A or ESC O A. A missing byte reads as -1, so a lone Escape
            // matches no arrow and ends at the discard below.
            int introducer = readByte();
            int final = introducer == '[' || introducer == 'O' ? readByte() : -1;
            if (final == 'C' || final == 'D')
                continue;
            if (final == 'A')
                Change([&] { m_field.HistoryPrev(); });
            else if (final == 'B')
                Change([&] { m_field.HistoryNext(); });
        }
        // Any other control byte or escape sequence, and the history keys: the rest of what
        // is pending belongs to it or is not trusted.
        Discard(readByte);
        return;
    }
}

std::vector<std::string> LineSplitter::Feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    m_pending.append(bytes);
    size_t start = 0;
    for (size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n', start)) {
        lines.push_back(UpToZero(std::string_view(m_pending).substr(start, end - start)));
        start = end + 1;
    }
    // Erased once, after the loop, because start and end index into m_pending. From "a\nb" the
    // line "a" is given and "b" waits for the next call.
    m_pending.erase(0, start);
    return lines;
}

std::optional<std::string> LineSplitter::Finish()
{
    if (m_pending.empty())
        return std::nullopt;
    std::string rest = UpToZero(m_pending);
    m_pending.clear();
    return rest;
}

namespace {

struct InputState {
    int fd = -1;
    InputMode mode = InputMode::None;
    std::unique_ptr<RawLineEditor> editor;
    std::unique_ptr<ConsoleField> field;
    LineSplitter splitter;
};

InputState& State()
{
    static InputState state;
    return state;
}

// The zero timeout returns at once. A hang-up counts as readable too, which lets the end of a pipe
// reach read and be noticed.
bool IsReadable(int fd)
{
    pollfd entry {fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

int ReadOneByte(int fd)
{
    if (!IsReadable(fd))
        return -1;
    unsigned char byte = 0;
    ssize_t got = read(fd, &byte, 1);
    // Nothing pending, end of input and a failed read all give -1; the unsigned byte keeps 0xff as
    // 255, distinct from that.
    return got == 1 ? byte : -1;
}

void QueueLine(std::string line)
{
    Com_QueueEvent(std::make_unique<Sys::ConsoleInputEvent>(std::move(line)));
}

bool PollPlainInput(InputState& state)
{
    if (!IsReadable(state.fd))
        return false;
    char buffer[256];
    ssize_t got = read(state.fd, buffer, sizeof(buffer));
    // These failures pass, so the input stays open for the next poll.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    if (got <= 0) {
        // End of input, or an input that fails to read: either way nothing more comes, and
        // polling it again would only spin.
        std::optional<std::string> rest = state.splitter.Finish();
        state.mode = InputMode::None;
        if (!rest)
            return false;
        QueueLine(std::move(*rest));
        return true;
    }
    std::vector<std::string> lines = state.splitter.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    for (std::string& line : lines)
        QueueLine(std::move(line));
    // A read that completes no line gives false although its bytes were taken; they wait in the
    // splitter.
    return !lines.empty();
}

} // namespace

void StartInput(int fd, InputMode mode, char eraseChar)
{
    InputState& state = State();
    state = {};
    state.fd = fd;
    state.mode = mode;
    if (mode == InputMode::RawTerminal) {
        // The field must exist before the editor, which keeps a reference to it.
        state.field = std::make_unique<ConsoleField>();
        state.editor = std::make_unique<RawLineEditor>(*state.field, eraseChar);
    }
}

void StopInput()
{
    State() = {};
}

bool IsInputOpen()
{
    return State().mode != InputMode::None;
}

bool PollInput()
{
    InputState& state = State();
    if (state.mode == InputMode::RawTerminal || state.mode == InputMode::PlainInput)
        TTYConsole_ApplyContinue();
    switch (state.mode) {
    case InputMode::None:
        return false;
    case InputMode::PlainInput:
        return PollPlainInput(state);
    case InputMode::RawTerminal:
        state.editor->HandleInput([fd = state.fd] { return ReadOneByte(fd); });
        return false;
    case InputMode::Curses:
        CursesConsole_Input();
        return false;
    }
    return false;
}

} // namespace Console
