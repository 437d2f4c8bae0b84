#pragma once

#include "engine/core/cmd/CmdArgs.h"

struct serverClient_t;

// A client's settings as an info string, and what the server derives from them.
// Main thread only.

// Sets the userinfo (a null text counts as empty) and the name from it, without telling the
// game module. Drops "SV_SetUserinfo: bad index %i" for a bad client number.
void SV_SetUserinfo(int clientNum, const char* text);

// Derives the name, the rate and the snapshot interval from the userinfo and stamps the
// client's address into it as "ip".
void SV_UserinfoChanged(serverClient_t& client);

// The "userinfo" client command: the new userinfo is argument 1.
void SV_UpdateUserinfo_f(serverClient_t& client, const Cmd::Args& args);
