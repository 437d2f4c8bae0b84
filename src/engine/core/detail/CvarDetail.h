#pragma once

#include <string>
#include <string_view>

namespace Cmd {
class CmdBase;
}

namespace Cvar::detail {

enum class Force { No, Yes };
enum class Warn { No, Yes };

// The one set behind SetValue (force off), SetValueForce (force on, warning) and the legacy
// Cvar_Set (force on, no warning).
void SetValueInternal(std::string_view name, std::string value, Force force, Warn warn);

// The shared command registered under the name of every cvar.
[[nodiscard]] const Cmd::CmdBase& CvarCommand();

} // namespace Cvar::detail
