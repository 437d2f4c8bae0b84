/*
 * Gives other code read-only access to the file system's logger.
 */
#include "engine/filesystem/FsLogger.h"

#include "engine/filesystem/detail/FsLog.h"

namespace FS {

const Log::Logger& FsLogger() { return detail::fsLogger; }

} // namespace FS
