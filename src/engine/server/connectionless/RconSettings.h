#pragma once

#include <string>

#include "engine/core/cvar/Cvar.h"

// "rcon.server.password": the remote console's password; empty turns the console off.
extern Cvar::Cvar<std::string> rconServerPassword;

// "rcon.server.secure": 0 allows plain remote-console requests, 1 requires encryption, 2
// encryption and a challenge.
extern Cvar::Range<Cvar::Cvar<int>> rconServerSecure;
