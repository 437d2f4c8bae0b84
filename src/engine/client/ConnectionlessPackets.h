#pragma once

struct msg_t;
struct netAddress_t;

// Every packet for the client: runts, the connectionless commands of the handshake and of a
// server ending the connection, and the sequenced packets of the connection's channel.
void CL_ProcessPacket(const netAddress_t& from, msg_t& msg);

// Where sequenced messages go; until the server-message parser exists they are ignored.
using ServerMessageFunction = void (*)(msg_t& msg);
void CL_SetServerMessageFunction(ServerMessageFunction parse);
