#pragma once

#include <cstdint>

#include "engine/network/NetFields.h"

// Where the game module keeps its entities and player states in the memory it shares with
// the server, and the lookups into it. Every record the module reports is checked to hold
// what the server reads there, so no lookup reaches past the mapping. Main thread only.

namespace IPC {
class SharedMemory;
}
struct sharedEntity;
struct svEntity_t;

// Records the layout the module reports for its region: room for 8192 entities of
// entitySize bytes (numEntities of them in use), then sv_maxclients client records of
// clientSize bytes. Drops "SV_LocateGameData: Invalid game data parameters" for a negative
// size or count, a count above 8192, an entity size that is not a multiple of 4 or smaller
// than the server's part of the record, or a client size smaller than the player state the
// module's netcode table reports; drops "SV_LocateGameData: Shared memory region too small"
// when the region cannot hold it all. Nothing changes on a drop.
void SV_LocateGameData(const IPC::SharedMemory& region, int32_t numEntities, int32_t entitySize, int32_t clientSize);

// The module's netcode table reports player states of this size: drops "SV_LocateGameData:
// Invalid game data parameters" when the located client records are smaller, and holds
// later locations to it; 0 once the module has stopped.
void SV_SetGamePlayerStateSize(int32_t playerStateSize);

// Forgets the location: lookups drop until the next one.
void SV_ClearGameData();

// The entity of that number; drops "SV_GentityNum: bad num %d" for a number outside
// 0..8191 or while no location is known.
[[nodiscard]] sharedEntity* SV_GentityNum(int number);

// The player state of that client; drops "SV_GameClientNum: bad num" for a number outside
// 0..sv_maxclients - 1 or while no location is known.
[[nodiscard]] playerState_t* SV_GameClientNum(int number);

// The server's record of the entity's number; drops "SV_SvEntityForGentity: bad gEnt" for
// no entity or a number outside 0..8191.
[[nodiscard]] svEntity_t* SV_SvEntityForGentity(const sharedEntity* entity);
