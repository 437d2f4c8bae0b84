#pragma once

#include <string>
#include <vector>

// Faults provoked on demand so that the drop, error and crash paths can be exercised.
namespace Sys {

// Printed with the command name when the arguments name no fault.
inline constexpr const char* kInjectFaultUsage =
    "Usage: %s (drop | error | segfault | intdiv | floatdiv | unreachable | exception | throw | terminate | abort "
    "| freeze <seconds>) [thread]";

// Provokes the fault that the arguments name (args[0] is the command name): one name
// (ASCII case ignored), or "freeze" and a number of seconds to spin the calling thread.
// Returns false when the arguments name no fault; true when the fault did not end the
// process or leave through an exception (as "floatdiv" and "freeze" never do).
[[nodiscard]] bool InjectFault(const std::vector<std::string>& args);

// The whole command: when the last argument is "thread" (ASCII case ignored), runs the
// fault named by the others on a new detached thread, ignores its result and returns true.
// Otherwise runs it here. Returns false when the caller should print the usage text.
[[nodiscard]] bool RunInjectFault(const std::vector<std::string>& args);

} // namespace Sys
