#pragma once

#include <chrono>
#include <span>

#include "engine/core/Errors.h"

// Seams of the error handling that only its own tests use.
namespace Sys::detail {

// The clock the drop guard reads. nullptr restores the steady clock.
using SteadyNowFunction = std::chrono::steady_clock::time_point (*)();
void SetDropClock(SteadyNowFunction now);

// A clock on which consecutive drops are always a second apart, so they never count as a
// storm. Drops happen on the main thread only, so the static needs no lock.
inline std::chrono::steady_clock::time_point SpacedDropClock()
{
    static std::chrono::steady_clock::time_point now {};
    now += std::chrono::seconds(1);
    return now;
}

// The copy step of StrError for a text that the C library returned outside the buffer.
void CopyErrorText(const char* text, std::span<char, kStrErrorBufferSize> buffer);

// Sets or clears the flag that ExitProcess raises, without ending the process.
void SetProcessExitingForTest(bool exiting);

} // namespace Sys::detail
