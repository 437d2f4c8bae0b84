#include "engine/core/console/TerminalConsole.h"

#include <csignal>
#include <memory>
#include <termios.h>
#include <unistd.h>

#include "engine/core/console/ConsoleInput.h"
#include "engine/core/console/CursesConsole.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/console/TTYConsole.h"

namespace Sys {

namespace {

// Set once the curses console runs; shut-down then restores the terminal through it.
bool cursesStarted = false;

// The event loop polls standard input in the mode the console chose: raw editing when it
// took the terminal over, plain lines otherwise.
void StartConsoleInput()
{
    if (!TTYConsole_IsActive()) {
        Console::StartInput(STDIN_FILENO, Console::InputMode::PlainInput);
        return;
    }
    termios attributes {};
    char erase = 127;
    if (tcgetattr(STDIN_FILENO, &attributes) == 0)
        erase = static_cast<char>(attributes.c_cc[VERASE]);
    Console::StartInput(STDIN_FILENO, Console::InputMode::RawTerminal, erase);
}

} // namespace

void StartConsole(bool curses)
{
    if (curses) {
        std::signal(SIGTTIN, SIG_IGN);
        std::signal(SIGTTOU, SIG_IGN);
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
            if (CursesConsole_Init()) {
                cursesStarted = true;
                Console::StartInput(STDIN_FILENO, Console::InputMode::Curses);
                return;
            }
        }
    }
    TTYConsole_Init();
    StartConsoleInput();
}

void RestoreConsole()
{
    if (cursesStarted) {
        Console::StopInput();
        CursesConsole_Shutdown();
        return;
    }
    TTYConsole_RestoreTerminal();
}

} // namespace Sys
