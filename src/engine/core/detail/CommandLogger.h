#pragma once

namespace Log {
class Logger;
}

namespace Cmd::detail {

// The "common.commands" logger, function-local so that registrations made by static
// initialisers of any translation unit may already warn.
Log::Logger& CommandLogger();

} // namespace Cmd::detail
