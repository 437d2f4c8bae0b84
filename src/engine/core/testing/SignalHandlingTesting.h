#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Seams of the termination-signal handling that only tests use.
namespace Sys::detail {

using SignalTimePoint = std::chrono::steady_clock::time_point;

// The clock of the two windows of repeated termination signals. Both functions are called
// on the signal thread; now is also called inside a real signal handler, so it must be
// async-signal-safe.
struct SignalClock {
    SignalTimePoint (*now)();
    // Returns once now() has reached the time given.
    void (*sleepUntil)(SignalTimePoint time);
};

// Puts the signal handling on the clock; a clock of null functions restores the system's
// monotonic clock. Set it while no signal thread runs.
void SetSignalClock(SignalClock clock);

// The fake time of InstantSignalClock. Atomic: the signal handler reads it.
inline std::atomic<std::int64_t> instantSignalNanoseconds { 0 };

// A clock on which every wait ends at once, by moving the time forward to its end. The test
// main puts every test executable on it, so no test waits out a window in real time.
inline SignalClock InstantSignalClock()
{
    return {
        [] { return SignalTimePoint(std::chrono::nanoseconds(instantSignalNanoseconds.load())); },
        [](SignalTimePoint time) {
            std::int64_t target = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
            std::int64_t current = instantSignalNanoseconds.load();
            while (current < target && !instantSignalNanoseconds.compare_exchange_weak(current, target)) {
            }
        },
    };
}

} // namespace Sys::detail
