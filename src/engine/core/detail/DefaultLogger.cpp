/*
 * Builds the shared logger on the first call and returns it.
 */
#include "engine/core/detail/DefaultLogger.h"

namespace Log::detail {

Logger& DefaultLogger()
{
    static Logger logger("default");
    return logger;
}

} // namespace Log::detail
