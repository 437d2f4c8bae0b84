#pragma once

#include "engine/core/log/Log.h"

// "server.net": the log of the server's connectionless interface (queries, challenges, flood
// limiting, the remote console).
[[nodiscard]] Log::Logger& ServerNetLog();

// "server.clientCommands": the commands clients send (level warning unless raised).
[[nodiscard]] Log::Logger& ClientCommandsLog();
