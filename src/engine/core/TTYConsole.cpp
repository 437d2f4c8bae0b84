/*
 * Takes the prompt and edit line off a plain terminal around other output and puts them back. One
 * mutex-guarded state holds the line and the nesting count, and just the outermost hide and show
 * touch the terminal. TTYConsole_Write takes no lock itself, so both can call it while they hold
 * the mutex.
 */
#include "engine/core/TTYConsole.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

#include "engine/core/Format.h"
#include "engine/core/LogTarget.h"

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

} // namespace

void TTYConsole_Write(std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            Log::DispatchLater(Str::Format("Error writing to the terminal: %d", errno), Log::kMaskGraphical | Log::kMaskLogFile);
            return;
        }
        // write may accept only part of the text, so the loop goes on with the rest.
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void TTYConsole_HideInputLine()
{
    ConsoleState& state = State();
    std::lock_guard lock(state.mutex);
    // While the console is inactive the short circuit leaves the count untouched.
    if (!state.active || state.hideCount++ > 0)
        return;
    // Back over the prompt and the line, blanking each character.
    std::string erase;
    // With the edit line "map" this sends four erasures, one for the prompt and three for the
    // text.
    for (size_t i = 0; i < kPrompt.size() + state.editLine.size(); ++i)
        erase += "\b \b";
    TTYConsole_Write(erase);
}

void TTYConsole_ShowInputLine()
{
    ConsoleState& state = State();
    std::lock_guard lock(state.mutex);
    // A show without a matching hide returns here, so the count cannot fall below zero.
    if (!state.active || state.hideCount == 0 || --state.hideCount > 0)
        return;
    TTYConsole_Write(std::string(kPrompt) + state.editLine);
}

void TTYConsole_SetActive(bool active)
{
    ConsoleState& state = State();
    std::lock_guard lock(state.mutex);
    state.active = active;
    // Open hides are forgotten, so a show left over from before the change draws nothing.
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
