#include "engine/core/app/Console.h"

#include <csignal>
#include <memory>
#include <unistd.h>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/TTYConsole.h"

namespace Sys {

namespace {

// Registered the first time the curses console is asked for, and never again.
std::unique_ptr<Cvar::Cvar<bool>> cursesShowFps;

// Set once the curses console runs; shut-down then restores the terminal through it.
bool cursesStarted = false;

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
