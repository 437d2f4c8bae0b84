#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "engine/core/log/LogTarget.h"

namespace Log {

// The terminal: standard error, with the plain console's input line kept clear of it.
class TTYTarget : public Target {
public:
    [[nodiscard]] bool Process(const std::deque<std::string>& pending) override;
};

} // namespace Log

// Writes one text to the terminal; colour codes become ANSI sequences when com_ansiColor
// is on and standard error is a terminal, else they are written unchanged.
void TerminalConsole_Print(std::string_view text);

// Writes the text to standard error with its colour codes as ANSI sequences.
void TTYConsole_AnsiColorPrint(std::string_view text);
