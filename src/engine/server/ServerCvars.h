#pragma once

#include <string>

#include "engine/core/cvar/Cvar.h"

// The typed cvars that tell clients and browsers what the server runs; only the server sets
// them (read-only for everyone else).

// "protocol": the network protocol version, a server-info key.
extern Cvar::Cvar<int> sv_protocol;
// "pakname": the package that holds the current map, a server-info key.
extern Cvar::Cvar<std::string> sv_pakname;
// "sv_paks": the file names of the packages the server runs on, a system-info key.
extern Cvar::Cvar<std::string> sv_paks;
