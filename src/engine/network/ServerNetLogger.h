#pragma once

#include "engine/core/log/Log.h"

namespace Net {

// "server.net": the log of the server's connectionless interface and of the host-name
// resolver that finds the server's masters. One logger object, as a level cvar can be
// registered only once; the server reaches it through its own ServerNetLog.
[[nodiscard]] Log::Logger& ServerNetLogger();

} // namespace Net
