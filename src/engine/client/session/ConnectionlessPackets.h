#pragma once

struct msg_t;
struct netAddress_t;

// Every packet for the client: runts, the connectionless commands of the handshake and of a
// server ending the connection, and the sequenced packets of the connection's channel.
void CL_ProcessPacket(const netAddress_t& from, msg_t& msg);

// Ends the connection, as an out-of-band "disconnect" from the server does, when one came
// while the server was still talking and the server has been silent since for as long as
// such a "disconnect" needs to be believed. Once a frame while connected.
void CL_CheckPendingDisconnect();

// Where sequenced messages go: CL_Init installs CL_ParseServerMessage; null ignores them.
using ServerMessageFunction = void (*)(msg_t& msg);
void CL_SetServerMessageFunction(ServerMessageFunction parse);
