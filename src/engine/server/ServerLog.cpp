#include "engine/server/ServerLog.h"

#include "engine/network/ServerNetLogger.h"

Log::Logger& ServerNetLog()
{
    return Net::ServerNetLogger();
}
