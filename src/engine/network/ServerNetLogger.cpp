#include "engine/network/ServerNetLogger.h"

namespace Net {

Log::Logger& ServerNetLogger()
{
    static Log::Logger logger("server.net");
    return logger;
}

namespace {

// Its level cvar exists from the start, like those of the loggers that are plain statics.
[[maybe_unused]] const Log::Logger& registered = ServerNetLogger();

} // namespace

} // namespace Net
