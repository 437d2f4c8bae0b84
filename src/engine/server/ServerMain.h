#pragma once

#include <string_view>

// The local server's life as the application drives it. No map can be started yet, so
// sv_running stays 0 and these keep the cvars and the shut-down path that the application
// relies on; the records of the clients and the level are in ServerStatic.h and LevelState.h.

// Registers the operator commands while sv_running is non-zero; none exist yet, so it adds
// nothing.
void SV_AddOperatorCommands();

// The server part of the engine's initialisation: operator commands, the server cvars in
// their order, and "layout" emptied and made server info.
void SV_Init();

// One server frame of msec milliseconds of game time.
void SV_Frame(int msec);

// Milliseconds the game module took in the last server frame.
[[nodiscard]] int SV_GameModuleTime();

// Notifies the players and stops the game module; logs "----- Server Shutdown -----".
void SV_ShutdownNotify(std::string_view message);

// The full shut-down of a running local server, freeing its records; nothing when none runs.
void SV_Shutdown(std::string_view message);
