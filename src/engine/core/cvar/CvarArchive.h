#pragma once

#include <string>

namespace Cvar {

// The archived cvars as a script: one "seta <name> <value>" line per cvar that carries
// UserArchive and not Temporary, in registry order. The value is escaped so that running
// the script sets the same text again; a cvar held back by the legacy latch is written with
// its latched text, a typed Latched cvar with its current value.
[[nodiscard]] std::string WriteVariables();

} // namespace Cvar
