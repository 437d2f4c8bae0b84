#include "engine/network/detail/NetLog.h"

namespace Net::detail {

Log::Logger& DefaultLog()
{
    // Function-local: usable from other translation units' static initialisers.
    static Log::Logger logger("default");
    return logger;
}

} // namespace Net::detail
