#pragma once

#include <string_view>

namespace Cvar {

// Whether a cvar holds a secret whose value must never reach the log in the clear:
// any name containing "password", in any letter case.
[[nodiscard]] bool IsSecret(std::string_view name);

} // namespace Cvar
