#pragma once

#include "engine/core/Log.h"

namespace Net::detail {

// The "default" logger, which carries the network layer's own messages.
Log::Logger& DefaultLog();

} // namespace Net::detail
