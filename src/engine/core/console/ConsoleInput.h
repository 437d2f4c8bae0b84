#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/console/ConsoleField.h"

// Typed input from the terminal, polled by the event loop whenever the event ring is empty.
// Two modes: the plain terminal console in raw mode edits its own line and runs it; plain
// standard input (a pipe, a file, a terminal that cannot do raw mode) becomes one
// Sys::ConsoleInputEvent per line. Main thread only.
namespace Console {

// The line editing of the raw terminal, one byte at a time. Every change of the field is
// bracketed by hiding and showing the terminal's input line so that log output and the
// edit line do not mix.
class RawLineEditor {
public:
    // eraseChar: the terminal's own erase character, which deletes like Backspace.
    RawLineEditor(ConsoleField& field, char eraseChar)
        : m_field(field)
        , m_eraseChar(eraseChar)
    {
    }

    // Handles all pending input; readByte gives the next byte, or -1 when nothing is pending.
    void HandleInput(const std::function<int()>& readByte);

private:
    void Change(const std::function<void()>& edit);
    static void Discard(const std::function<int()>& readByte);

    // Bytes of 128 and above are typed too: they gather here until they make one UTF-8
    // character.
    void TypeByte(unsigned char byte);

    ConsoleField& m_field;
    char m_eraseChar;
    std::string m_partial;
};

// Plain standard input cut into lines. Lines may arrive in any number of pieces; a line is
// complete at its newline, and the unterminated rest at the end of input is a line too.
class LineSplitter {
public:
    // The lines completed by these bytes, without their newlines, each cut at its first zero
    // byte.
    [[nodiscard]] std::vector<std::string> Feed(std::string_view bytes);
    // At the end of input: the unterminated rest, if there is any.
    [[nodiscard]] std::optional<std::string> Finish();

private:
    std::string m_pending;
};

enum class InputMode { None, RawTerminal, PlainInput, Curses };

// Starts polling fd (the process's standard input) in the mode the terminal console chose.
// eraseChar is used in raw mode only.
void StartInput(int fd, InputMode mode, char eraseChar = 127);
// Stops polling; the descriptor stays open (it is not ours).
void StopInput();
[[nodiscard]] bool IsInputOpen();

// Handles what the terminal has typed since the last poll; true when that queued events.
// In plain mode at most 256 bytes are read per call; end of input closes the input for
// the rest of the run, so that nothing polls a finished pipe again.
bool PollInput();

} // namespace Console
