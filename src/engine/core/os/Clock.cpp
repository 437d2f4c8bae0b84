/*
 * Counts whole milliseconds from an origin that the first call fixes.
 */
#include "engine/core/os/Clock.h"

#include <chrono>

namespace Sys {

int Milliseconds()
{
    using std::chrono::steady_clock;
    // Initialised once, even when threads race to call first.
    static const steady_clock::time_point origin = steady_clock::now();
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(steady_clock::now() - origin);
    return static_cast<int>(elapsed.count() / 1'000'000);
}

} // namespace Sys
