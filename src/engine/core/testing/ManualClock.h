#pragma once

#include <atomic>

namespace Sys::detail {

// For tests only. The fake millisecond clock of every seam that takes an `int (*)()` (the
// frame, log suppression, the resolver, rcon, the server browser): time moves only when a test
// sets or adds to manualMilliseconds. A test runs on one clock, so one time serves them all.
// Atomic: resolver threads read it while the test moves it.
inline std::atomic<int> manualMilliseconds {0};

[[nodiscard]] inline int ManualMilliseconds()
{
    return manualMilliseconds.load();
}

} // namespace Sys::detail
