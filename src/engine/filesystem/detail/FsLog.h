#pragma once

#include "engine/core/Log.h"

namespace FS::detail {

// The file system's logger "fs", prefix "[FS]".
Log::Logger& FsLogger();

} // namespace FS::detail
