#pragma once

namespace Sys {

// Starts the terminal console: the curses console when asked for and both standard input
// and output are terminals, else the plain terminal console.
void StartConsole(bool curses);

// Gives the terminal back as the console found it (the curses console's shut-down when it
// was started, else the plain console's restore).
void RestoreConsole();

} // namespace Sys
