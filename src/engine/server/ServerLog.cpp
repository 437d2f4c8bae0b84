/*
 * Owns the server's two loggers and hands out references, so all callers share the same instances.
 */
#include "engine/server/ServerLog.h"

namespace {

Log::Logger serverNetLogger("server.net");
Log::Logger clientCommandsLogger("server.clientCommands", "", Log::Level::WARNING);

} // namespace

Log::Logger& ServerNetLog()
{
    return serverNetLogger;
}

Log::Logger& ClientCommandsLog()
{
    return clientCommandsLogger;
}
