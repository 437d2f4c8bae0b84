#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/string/Format.h"

namespace Sys {

// The exception of a drop. Deliberately a plain class with no base and no virtual
// operations: a handler for std::exception must never catch it; only the frame loop in
// main does. error is false for clean ends of a game that reuse the drop path.
class DropErr {
public:
    DropErr(bool error, std::string message)
        : m_error(error)
        , m_message(std::move(message))
    {
    }
    [[nodiscard]] bool error() const { return m_error; }
    [[nodiscard]] const std::string& message() const { return m_message; }

private:
    bool m_error;
    std::string m_message;
};

// Abandons what the main thread is doing: throws DropErr (error set) up to the frame loop.
// Fatal instead (through Error, same text) when called off the main thread, or for the
// fifth drop in a row that each follow the previous one by less than 100 ms.
[[noreturn]] void Drop(std::string_view message);

// Makes the calling thread the main thread of the drop rule above. For a game module in its
// library form, whose whole life is one thread of the engine's process: its own copy of this
// library was loaded on the engine's main thread, and a drop of the module's (a channel the
// engine has closed) must end the module's thread, never the engine.
void TakeDropsOnThisThread();

// Fatal: logs the message at Warn on the "default" logger, runs the registered shut-down
// once and ends the process with status 1. Any later call, on any thread, ends the
// process at once with status 255 and logs nothing.
[[noreturn]] void Error(std::string_view message);

// The formatted forms. A call without arguments is the plain form above: its text is
// used as it is, not as a format.
template <typename Arg, typename... Args>
[[noreturn]] void Drop(std::string_view format, const Arg& arg, const Args&... args)
{
    Drop(std::string_view(Str::Format(format, arg, args...)));
}

template <typename Arg, typename... Args>
[[noreturn]] void Error(std::string_view format, const Arg& arg, const Args&... args)
{
    Error(std::string_view(Str::Format(format, arg, args...)));
}

// The orderly shut-down that Error and Quit run before the process ends. Until one is
// registered they skip that step. The function may be called from any thread.
using ShutdownFunction = void (*)(bool error, std::string_view message);
void SetShutdownFunction(ShutdownFunction function);

// common.pedanticShutdown: whether the shut-down frees everything and the process ends
// through exit instead of _exit. Any thread.
[[nodiscard]] bool PedanticShutdown();

// Ends the process with the status: through exit (static destructors and exit handlers
// run) when PedanticShutdown() is on, otherwise through _exit. Status 0 waits instead,
// for good, once a fatal error or signal has begun on another thread: that one ends the
// process with its own status, which an orderly quit must not turn into a success.
[[noreturn]] void ExitProcess(int status);

// Called first by the fatal-signal handlers, before the crash dump is sent.
void NoteFatalSignal();

// True once ExitProcess has begun to end the process; logging must then deliver nothing,
// since the static objects may already be going away.
[[nodiscard]] bool IsProcessExiting();

// The quit path: logs "Quitting" (or "Quitting: " and the message when there is one) at
// Notice, runs the shut-down without error and ends the process with status 0.
[[noreturn]] void Quit(std::string_view message);

inline constexpr size_t kStrErrorBufferSize = 256;

// Writes the text of the current errno into the buffer, always terminated, cut to 255
// characters. Returns 0.
int StrError(std::span<char, kStrErrorBufferSize> buffer);

} // namespace Sys
