#pragma once

#include <cstdint>

// Seams of crash handling that only its own tests use.
namespace Sys::detail {

// The wall clock of module dump names, in milliseconds since the epoch. nullptr restores
// the system clock.
using WallClockFunction = int64_t (*)();
void SetCrashDumpClock(WallClockFunction now);

// Seconds that a fatal signal's shut-down may take before SIGALRM ends the process.
void SetCrashAlarmSeconds(unsigned seconds);

} // namespace Sys::detail
