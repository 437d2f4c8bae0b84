#pragma once

#include <string_view>

// The local server's life as the application drives it: its start-up, its frame and its end.
// A map starts with the "map" command (SpawnServer.h); the records of the clients and the
// level are in ServerStatic.h and LevelState.h.

// The server part of the engine's initialisation: operator commands, the server cvars in
// their order, and "layout" emptied and made server info.
void SV_Init();

// One server frame of msec milliseconds of game time.
void SV_Frame(int msec);

// Milliseconds the game module took in the last server frame.
[[nodiscard]] int SV_GameModuleTime();

// Tells every remote client the message and "disconnect" (twice), stops the game module and
// sends the masters the heartbeat of a server that is going away.
void SV_ShutdownNotify(std::string_view message);

// The full shut-down of a running local server: SV_ShutdownNotify, then the operator
// commands, the map, the client slots and the issued challenges are released and sv_running
// reads "0". Nothing when no server runs.
void SV_Shutdown(std::string_view message);
