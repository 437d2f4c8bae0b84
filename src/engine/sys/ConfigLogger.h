#pragma once

#include "engine/core/log/Log.h"

// The "glconfig" logger: the window, the GL context, the driver's capabilities and the
// render thread.
namespace GLimp {
const Log::Logger& ConfigLogger();
}
