#pragma once

#include <string>
#include <string_view>

// The output side of the plain-terminal console: its prompt and edit line are taken off
// the terminal while log text is written and put back afterwards.

// Erase the prompt and edit line; nested calls only count. Nothing unless the console is active.
void TTYConsole_HideInputLine();
// Count the hides down; at zero write the prompt "]" and the edit line again.
void TTYConsole_ShowInputLine();
// The console's own output to standard output. A failed write is reported to the
// graphical console and the log file only, never back to the terminal.
void TTYConsole_Write(std::string_view text);

// Set by the console's start-up and its line editing.
void TTYConsole_SetActive(bool active);
[[nodiscard]] bool TTYConsole_IsActive();
void TTYConsole_SetEditLine(std::string line);
