/*
 * Defines the two cvars the remote console reads while checking a request, so a change applies
 * from the next one.
 */
#include "engine/server/connectionless/RconSettings.h"

Cvar::Cvar<std::string> rconServerPassword("rcon.server.password", "Password used to protect the remote console", 0, "");

Cvar::Range<Cvar::Cvar<int>> rconServerSecure("rcon.server.secure",
    "How secure the Rcon protocol should be: 0: Allow unencrypted rcon, 1: Require encryption, 2: Require encryption "
    "and challenge check",
    0, 0, 0, 2);
