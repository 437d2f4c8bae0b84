#pragma once

#include "engine/core/cmd/CmdArgs.h"
#include "engine/network/protocol/ClientOpcodes.h"

struct msg_t;
struct serverClient_t;

// What a connected client sends over its channel: the acknowledgements, its reliable
// commands, run once each and in order, and its moves, run through the game module.
// Main thread only.

// Parses one packet the client's channel accepted; msg's read position is just behind the
// channel header.
void SV_ExecuteClientMessage(serverClient_t& client, msg_t& msg);

// Reads and runs one reliable command; false when the rest of the packet is to be ignored.
// old: the packet carries the server id of an earlier map.
[[nodiscard]] bool SV_ClientCommand(serverClient_t& client, msg_t& msg, bool old);

// Runs one command text: the built-in client commands first, else the game module's.
void SV_ExecuteClientCommand(serverClient_t& client, const char* text, bool clientOK, bool old);

// Reads and runs the user commands of a move; delta false asks for a full snapshot.
void SV_UserMove(serverClient_t& client, msg_t& msg, bool delta);

// The "disconnect" client command.
void SV_Disconnect_f(serverClient_t& client, const Cmd::Args& args);
