/*
 * Hands out the server's two loggers: one lives here, the other in the network code.
 */
#include "engine/server/records/ServerLog.h"

#include "engine/network/ServerNetLogger.h"

namespace {

Log::Logger clientCommandsLogger("server.clientCommands", "", Log::Level::WARNING);

} // namespace

Log::Logger& ServerNetLog()
{
    return Net::ServerNetLogger();
}

Log::Logger& ClientCommandsLog()
{
    return clientCommandsLogger;
}
