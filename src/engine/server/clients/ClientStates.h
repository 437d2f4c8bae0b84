#pragma once

#include "engine/server/records/ServerClient.h"

// The life of a client slot: state changes, dropping, entering the world and bots.
// Main thread only.

enum class StateChangeLog { Logged, Quiet };

// Moves the slot to a new state. Logged changes say so at debug level on the default
// logger: "Going to CS_ZOMBIE for %s" (a drop), "Going from CS_ZOMBIE to CS_FREE for client
// %d" (a zombie freed) and "Going from %s to %s for %s" for the others. Bots change state
// quietly, and so do the map start and the time-out's freeing after its drop.
void SV_SetClientState(serverClient_t& client, clientState_t state, StateChangeLog log = StateChangeLog::Logged);

// Makes the slot a zombie: the others are told the reason, the client is sent "disconnect"
// and keeps the slot until the frame frees it. A bot's slot is freed at once. When nobody is
// left connected, a heartbeat tells the masters that the server is empty.
void SV_DropClient(serverClient_t& client, const char* reason);
// SV_DropClient unless the client already is a zombie.
void SV_DropClientIfConnected(serverClient_t& client, const char* reason);

// CS_PRIMED to CS_ACTIVE on the first move after the gamestate.
void SV_ClientEnterWorld(serverClient_t& client, const userCommand_t& command);

// Frees a bot's slot; drops "SV_BotFreeClient: bad clientNum: %i" for a bad number.
void SV_BotFreeClient(int clientNum);

// A bot of the game module that is in the world.
[[nodiscard]] bool SV_IsActiveBot(const serverClient_t& client);

// Re-reads sv_maxclients and keeps it within minimum..64.
void SV_BoundMaxClients(int minimum);
