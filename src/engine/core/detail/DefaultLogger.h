#pragma once

#include "engine/core/Log.h"

namespace Log::detail {

// The engine's general-purpose "default" logger (no prefix, notice level), for the string
// helpers' refusals. Function-local so that callers running before main find it built.
[[nodiscard]] Logger& DefaultLogger();

} // namespace Log::detail
