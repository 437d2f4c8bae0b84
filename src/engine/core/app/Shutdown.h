#pragma once

#include <string_view>

namespace Sys {

// The orderly shut-down before the process ends: flushes the output streams, removes the
// single-instance files this process owns, runs the application's Shutdown, gives the
// terminal back and flushes the log file a last time. Start-up registers it with
// Sys::SetShutdownFunction, so Error and Quit run it.
void Shutdown(bool error, std::string_view message);

} // namespace Sys
