#pragma once

// "map_restart": the current map starts again without reloading its packages or its
// collision model; a new game module settles and every client re-enters the world at once.
// With a changed sv_maxclients the whole map start runs instead. Once per engine frame.
void SV_MapRestart_f();

// The server command every client gets at a restart.
inline constexpr const char* kMapRestartCommand = "map_restart\n";
