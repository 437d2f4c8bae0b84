#pragma once

#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/LegacyCvar.h"

// The legacy views of the cvars the packet and channel code consult on every packet. Each is
// fetched once and kept: a view stays where it is for the whole run, so the hot paths read a
// field instead of looking a name up. Main thread only, like the views themselves.
namespace Net::detail {

// Trace switches, temporary (never archived). The framework registers them the same way at
// start; fetching them here merely makes sure the view exists.
[[nodiscard]] const LegacyCvar& ShowPackets();
[[nodiscard]] const LegacyCvar& ShowDrop();

// Whether a local server runs. The server owns it (read-only, set by its start and stop);
// this side only reads it and claims no flags, so it asks for none.
[[nodiscard]] const LegacyCvar& ServerRunning();

} // namespace Net::detail

// The client's connection port number; the client puts it into every packet it sends.
extern Cvar::Cvar<int> net_qport;
