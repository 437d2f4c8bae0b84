#pragma once

#include <chrono>
#include <span>

#include "engine/core/errors/Errors.h"

// Seams of the error handling that only its own tests use.
namespace Sys::detail {

// The clock the drop guard reads. nullptr restores the steady clock.
using SteadyNowFunction = std::chrono::steady_clock::time_point (*)();
void SetDropClock(SteadyNowFunction now);

// The one fake time of the drop guard in tests. Every fake clock reads it and only ever moves
// it forward, so a drop never seems to come before the previous one.
inline std::chrono::steady_clock::time_point fakeDropNow {};

// A clock on which consecutive drops are always a second apart, so they never count as a
// storm. Drops happen on the main thread only, so the time needs no lock.
inline std::chrono::steady_clock::time_point SpacedDropClock()
{
    fakeDropNow += std::chrono::seconds(1);
    return fakeDropNow;
}

// The copy step of StrError for a text that the C library returned outside the buffer.
void CopyErrorText(const char* text, std::span<char, kStrErrorBufferSize> buffer);

// Sets or clears the flag that ExitProcess raises, without ending the process.
void SetProcessExitingForTest(bool exiting);

} // namespace Sys::detail
