#pragma once

#include <string_view>

// Starting a map: the map's package and collision model, a new game module that settles for
// a few frames, the entity baselines, the clients already connected re-admitted, and the
// server's configuration published. The first map also creates the client slots and opens
// the server's sockets. Main thread only.

// Game frames the module runs at a map start and restart before anyone may enter.
inline constexpr int kSettleFrames = 6;
// Milliseconds of one such frame.
inline constexpr int kSettleFrameMsec = 100;

// Starts mapName of the package pakName. Drops "Could not load map pak '%s'\n" when the
// package does not load and (from the collision model) "Could not load %s" without its map
// file; fatal "SV_Startup: svs.initialized" for a first start over records never cleared.
void SV_SpawnServer(std::string_view pakName, std::string_view mapName);

// One game frame of kSettleFrameMsec: the module's run-frame message at the level time, then
// the server time and the level time move on.
void SV_RunSettleFrame();
