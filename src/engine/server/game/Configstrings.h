#pragma once

struct serverClient_t;

// The numbered texts every client must know: 0 the server info, 1 the system info, the rest
// the game module's. A change reaches the clients in the world as reliable commands at the
// next update; clients still connecting get them all in their gamestate. Main thread only.

// Stores a configstring (a null value counts as empty) and marks it changed when it differs.
// Drops "SV_SetConfigstring: bad index %i" for an index outside 0..1023.
void SV_SetConfigstring(int index, const char* value);

// Sends every changed configstring to the primed and active clients while the level runs or
// restarts; index 0 not to a client whose entity carries SF_NO_SERVERINFO.
void SV_UpdateConfigstrings();

// Queues one configstring for one client: "cs", or "bcs0", "bcs1"... "bcs2" pieces of about
// 990 escaped bytes when long.
void SV_SendConfigstring(int index, serverClient_t& client);
