#pragma once

#include <string>
#include <string_view>

// The full-screen console on the terminal (ncurses, wide-character build), chosen with
// "-curses" when standard input and output are terminals:
//
//   row 0            ──────[ Tallowmere Console ]──────  FPS window (when shown)
//   rows 1..LINES-3  the log view: rows of the log pad from the scroll line on
//   row LINES-2      ───────────────────────── (more) while scrolled up
//   row LINES-1      [HH:MM]  ->  edit line
//
// One mutex serialises every curses call: log text arrives from any thread while the main
// thread takes input and lays the screen out. Nothing logs while holding it.

// Sets curses up (once), then lays the screen out. False when the terminal cannot be
// opened for curses.
bool CursesConsole_Init();
[[nodiscard]] bool CursesConsole_IsActive();
// Creates or re-creates the windows from the kept log text; a terminal under 12 columns or
// 5 rows keeps the old layout.
void CursesConsole_Layout();
// Log text (the terminal target hands each message and then a line feed).
void CursesConsole_Print(std::string_view text);
// One input step of the event loop; never blocks but for the continuation bytes of one
// character, 2 ms each at most.
void CursesConsole_Input();
// Ends curses and gives the terminal and descriptor 2 back.
void CursesConsole_Shutdown();

// The frame rate shown with common.cursesShowFPS; the application registers its reader.
void CursesConsole_SetFrameRateReader(float (*reader)());

namespace Console::detail {
// The log text kept for the next layout (tests).
[[nodiscard]] std::string CursesKeptText();
} // namespace Console::detail
