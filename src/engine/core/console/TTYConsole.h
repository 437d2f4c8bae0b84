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

// Starts the console on the process's terminal: raw input when standard input, output and
// error are all terminals and TERM is neither "raw" nor "dumb"; otherwise plain line input
// (Notice "tty console mode disabled"). Input is made non-blocking either way. Runs again after
// SIGCONT, since a shell may have changed the terminal's modes while the process was stopped.
void TTYConsole_Init();
// The input step's part of that: runs TTYConsole_Init again when the process was continued
// since the last step.
void TTYConsole_ApplyContinue();
// Erases the edit line and gives the terminal back the modes it had before TTYConsole_Init,
// with blocking input again. Safe to call when the console never started.
void TTYConsole_RestoreTerminal();

// Set by the console's start-up and its line editing.
void TTYConsole_SetActive(bool active);
[[nodiscard]] bool TTYConsole_IsActive();
void TTYConsole_SetEditLine(std::string line);
