#pragma once

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"

// sv_maxclients: the client slots of the next map start. SV_Init registers it; latched, so a
// new value waits for the next registration.
inline constexpr LegacyCvarDefault kMaxClientsCvar {"sv_maxclients", "20", Cvar::ServerInfo | Cvar::LegacyLatch};

// Registers the cvar again (without adding flags), which applies a latched value, and returns
// its view.
LegacyCvar& SV_MaxClientsCvar();
