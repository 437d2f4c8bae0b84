#include "engine/core/errors/Errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <unistd.h>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/String.h"
#include "engine/core/testing/ErrorsTesting.h"

namespace Sys {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Static initialisers run on the main thread, so this records its id before main starts.
std::atomic<std::thread::id> mainThreadId = std::this_thread::get_id();

// Drop guard. Read and written only on the main thread: drops on other threads become
// fatal errors before these are touched, so they need no lock.
SteadyClock::time_point lastDropTime {};
int quickDrops = 0;
detail::SteadyNowFunction dropClock = nullptr;

// A drop counts as quick when it follows the previous one by less than this.
constexpr std::chrono::nanoseconds kQuickDropGap = std::chrono::milliseconds(100);
// The drop that raises the count above this becomes fatal.
constexpr int kMaxQuickDrops = 3;

// Set by the first Error; the exchange lets exactly one caller run the shut-down.
std::atomic<bool> errorInProgress = false;
std::atomic<bool> exiting = false;
std::atomic<bool> fatalSignalTaken = false;

Cvar::Cvar<bool> pedanticShutdown("common.pedanticShutdown", "run useless shutdown procedures before exit", 0, false);
std::atomic<ShutdownFunction> shutdownFunction = nullptr;

void RunShutdown(bool error, std::string_view message)
{
    ShutdownFunction function = shutdownFunction.load();
    if (!function)
        return;
    // Whatever the shut-down throws (a drop from a subsystem going down) must not carry the
    // caller back into normal work: the process ends either way.
    try {
        function(error, message);
    } catch (...) {
    }
}

[[noreturn]] void OnOutOfMemory()
{
    Error("Out of memory");
}

[[maybe_unused]] const bool newHandlerInstalled = (std::set_new_handler(&OnOutOfMemory), true);

} // namespace

void Drop(std::string_view message)
{
    if (std::this_thread::get_id() != mainThreadId)
        Error(message);

    SteadyClock::time_point now = dropClock ? dropClock() : SteadyClock::now();
    if (now - lastDropTime >= kQuickDropGap) {
        quickDrops = 0;
    } else if (++quickDrops > kMaxQuickDrops) {
        Error(message);
    }
    lastDropTime = now;
    throw DropErr(true, std::string(message));
}

void TakeDropsOnThisThread()
{
    mainThreadId.store(std::this_thread::get_id());
}

void Error(std::string_view message)
{
    if (errorInProgress.exchange(true))
        _exit(-1);

    Log::DefaultLogger().Warn("%s", message);
    RunShutdown(true, message);
    ExitProcess(1);
}

void SetShutdownFunction(ShutdownFunction function)
{
    shutdownFunction.store(function);
}

bool PedanticShutdown()
{
    return pedanticShutdown.Get();
}

void NoteFatalSignal()
{
    fatalSignalTaken.store(true);
}

void ExitProcess(int status)
{
    if (status == 0 && (fatalSignalTaken.load() || errorInProgress.load())) {
        for (;;)
            ::pause();
    }
    exiting.store(true);
    if (PedanticShutdown())
        std::exit(status);
    _exit(status);
}

bool IsProcessExiting()
{
    return exiting.load();
}

void Quit(std::string_view message)
{
    if (message.empty())
        Log::DefaultLogger().Notice("Quitting");
    else
        Log::DefaultLogger().Notice("Quitting: %s", message);
    RunShutdown(false, message);
    ExitProcess(0);
}

int StrError(std::span<char, kStrErrorBufferSize> buffer)
{
    // The GNU form: it may return a static text instead of filling the buffer.
    const char* text = strerror_r(errno, buffer.data(), buffer.size());
    if (text != buffer.data())
        detail::CopyErrorText(text, buffer);
    return 0;
}

namespace detail {

void SetProcessExitingForTest(bool value)
{
    exiting.store(value);
}

void SetDropClock(SteadyNowFunction now)
{
    dropClock = now;
}

void CopyErrorText(const char* text, std::span<char, kStrErrorBufferSize> buffer)
{
    size_t count = std::min(std::strlen(text) + 1, buffer.size());
    std::memcpy(buffer.data(), text, count);
    buffer[count - 1] = '\0';
}

} // namespace detail

} // namespace Sys
