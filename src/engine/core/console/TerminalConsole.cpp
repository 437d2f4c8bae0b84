#include "engine/core/console/TerminalConsole.h"

#include <csignal>
#include <memory>
#include <termios.h>
#include <unistd.h>

#include "engine/core/console/ConsoleInput.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/console/TTYConsole.h"

namespace Sys {

namespace {

// Registered the first time the curses console is asked for, and never again.
std::unique_ptr<Cvar::Cvar<bool>> cursesShowFps;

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
            if (!cursesShowFps)
                cursesShowFps = std::make_unique<Cvar::Cvar<bool>>("common.cursesShowFPS", "show FPS in curses console", 0, false);
            // FIXME: start the curses console here (and set cursesStarted) once it exists.
            Log::DefaultLogger().Notice("The curses console is not available yet, using the plain terminal console");
        }
    }
    TTYConsole_Init();
    StartConsoleInput();
}

void RestoreConsole()
{
    if (cursesStarted) {
        // FIXME: CursesConsole_Shutdown() once the curses console exists.
        return;
    }
    TTYConsole_RestoreTerminal();
}

} // namespace Sys
