#pragma once

struct msg_t;
struct serverClient_t;

// What the server sends each client: the gamestate that starts a level and the snapshots
// that follow it, paced by the client's rate.

// Builds the client's current frame and sends one message.
void SV_SendClientSnapshot(serverClient_t& client);

// Sends the gamestate and moves the client from CS_CONNECTED to CS_PRIMED.
void SV_SendClientGameState(serverClient_t& client);

// Closes and sends a built message and schedules the client's next one.
void SV_SendMessageToClient(msg_t& msg, serverClient_t& client);

// Writes the reliable commands the client has not confirmed yet.
void SV_UpdateServerCommandsToClient(serverClient_t& client, msg_t& msg);

// Milliseconds that `bytes` occupy at the client's rate.
[[nodiscard]] int SV_RateMsec(const serverClient_t& client, int bytes);

// A message too large for its buffer is never sent cut: warns "msg overflowed for %s" and
// drops the client with "Msg overflowed" unless it is a zombie already.
void SV_DropOverflowedClient(serverClient_t& client);
