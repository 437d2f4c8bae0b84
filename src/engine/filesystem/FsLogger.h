#pragma once

#include "engine/core/log/Log.h"

namespace FS {

// The file system's logger "fs", for the services that answer file requests on its behalf.
[[nodiscard]] const Log::Logger& FsLogger();

} // namespace FS
