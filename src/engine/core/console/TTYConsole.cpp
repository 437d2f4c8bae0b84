#include "engine/core/console/TTYConsole.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <termios.h>
#include <unistd.h>

#include "engine/core/string/Format.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogTarget.h"
#include "engine/core/os/Syscalls.h"

namespace {

struct ConsoleState {
    std::mutex mutex;
    bool active = false;
    int hideCount = 0;
    std::string editLine;
};

ConsoleState& State()
{
    static ConsoleState state;
    return state;
}

constexpr std::string_view kPrompt = "]";

// The terminal as the console found it, kept from the first start only: a restart on SIGCONT
// must not take the console's own raw modes for the user's.
struct SavedTerminal {
    bool saved = false;
    termios attributes {};
    int stdinFlags = 0;
};

SavedTerminal savedTerminal;

bool TermAllowsRawMode()
{
    const char* term = std::getenv("TERM");
    return !term || (std::strcmp(term, "raw") != 0 && std::strcmp(term, "dumb") != 0);
}

// The handler only notes the continue: setting the terminal up again (and perhaps logging)
// is not safe in signal context, so the next input step does it.
std::atomic<bool> continued { false };
static_assert(std::atomic<bool>::is_always_lock_free);

void OnContinue(int)
{
    continued.store(true);
}

void SetStdinNonBlocking(bool nonBlocking)
{
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0)
        return;
    fcntl(STDIN_FILENO, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

} // namespace

void TTYConsole_Write(std::string_view text)
{
    // Until all is written: a short write leaves the rest, and a terminal that cannot take
    // more now is waited for.
    while (!text.empty()) {
        auto written = Sys::Write(STDOUT_FILENO, text.data(), text.size());
        if (written) {
            text.remove_prefix(written.Value());
            continue;
        }
        if (written.Error() == std::errc::resource_unavailable_try_again) {
            pollfd writable { STDOUT_FILENO, POLLOUT, 0 };
            auto ready = Sys::Poll(&writable, 1, -1);
            if (ready || ready.Error() == std::errc::interrupted)
                continue;
            written = Sys::Result<size_t>::Failure("poll", ready.Error().value());
        }
        Log::DispatchLater(Str::Format("Error writing to the terminal: %d", written.Error().value()),
            Log::kMaskGraphical | Log::kMaskLogFile);
        return;
    }
}

void TTYConsole_ApplyContinue()
{
    if (continued.exchange(false))
        TTYConsole_Init();
}

void TTYConsole_HideInputLine()
{
    ConsoleState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.active || state.hideCount++ > 0)
        return;
    // Back over the prompt and the line, blanking each character.
    std::string erase;
    for (size_t i = 0; i < kPrompt.size() + state.editLine.size(); ++i)
        erase += "\b \b";
    TTYConsole_Write(erase);
}

void TTYConsole_ShowInputLine()
{
    ConsoleState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.active || state.hideCount == 0 || --state.hideCount > 0)
        return;
    TTYConsole_Write(std::string(kPrompt) + state.editLine);
}

void TTYConsole_SetActive(bool active)
{
    ConsoleState& state = State();
    std::lock_guard lock(state.mutex);
    state.active = active;
    state.hideCount = 0;
}

bool TTYConsole_IsActive()
{
    ConsoleState& state = State();
    std::lock_guard lock(state.mutex);
    return state.active;
}

void TTYConsole_SetEditLine(std::string line)
{
    ConsoleState& state = State();
    std::lock_guard lock(state.mutex);
    state.editLine = std::move(line);
}

void TTYConsole_Init()
{
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    std::signal(SIGCONT, &OnContinue);
    SetStdinNonBlocking(true);

    bool terminals = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
    termios attributes {};
    if (!terminals || !TermAllowsRawMode() || tcgetattr(STDIN_FILENO, &attributes) != 0) {
        Log::DefaultLogger().Notice("tty console mode disabled");
        TTYConsole_SetActive(false);
        return;
    }
    if (!savedTerminal.saved) {
        savedTerminal.attributes = attributes;
        savedTerminal.saved = true;
    }
    attributes.c_lflag &= ~(ECHO | ICANON);
    attributes.c_iflag &= ~(ISTRIP | INPCK);
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &attributes);
    TTYConsole_SetActive(true);
}

void TTYConsole_RestoreTerminal()
{
    if (TTYConsole_IsActive()) {
        TTYConsole_HideInputLine();
        TTYConsole_SetActive(false);
    }
    if (savedTerminal.saved)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTerminal.attributes);
    SetStdinNonBlocking(false);
}
