#pragma once

#include "engine/core/log/Log.h"

namespace Net::detail {

// The default logger without spam suppression: the delta traces and the fieldinfo listing
// print many lines of one format in a row, and every one of them matters.
const Log::Logger& UnsuppressedDefaultLogger();

// The integer value of the client's cl_shownet, 0 when it does not exist.
[[nodiscard]] int ShowNetLevel();

} // namespace Net::detail
