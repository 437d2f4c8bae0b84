/*
 * Defines the three read-only cvars that describe the running server; SV_SpawnServer sets the two
 * package cvars by force each time a map starts.
 */
#include "engine/server/ServerCvars.h"

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/server/Connectionless.h"

Cvar::Cvar<int> sv_protocol("protocol", "network protocol version number", Cvar::ServerInfo | Cvar::ReadOnly,
    kProtocolVersion);
Cvar::Cvar<std::string> sv_pakname("pakname", "pak containing current map", Cvar::ServerInfo | Cvar::ReadOnly, "");
Cvar::Cvar<std::string> sv_paks("sv_paks", "currently loaded paks", Cvar::SystemInfo | Cvar::ReadOnly, "");
