#pragma once

namespace Sys {

// Milliseconds of the steady clock since the first call, which returns 0. Never
// decreases; safe on any thread.
[[nodiscard]] int Milliseconds();

} // namespace Sys
