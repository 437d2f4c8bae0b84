#include "engine/server/ServerLog.h"

namespace {

Log::Logger serverNetLogger("server.net");

} // namespace

Log::Logger& ServerNetLog()
{
    return serverNetLogger;
}
