#pragma once

#include "engine/core/log/Log.h"

namespace FS::detail {

// The file system's logger "fs", prefix "[FS]".
extern Log::Logger fsLogger;

} // namespace FS::detail
