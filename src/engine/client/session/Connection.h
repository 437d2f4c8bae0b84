#pragma once

// Starting, repeating and ending a connection, and the handshake that sets it up.

// The console commands of a connection.
void CL_ConnectCmd();
void CL_ReconnectCmd();
void CL_DisconnectCmd();
void CL_ForwardCommandCmd();
void CL_ConfigstringsCmd();
void CL_ClientInfoCmd();

// Sends the handshake packet that the state asks for, when one is due.
void CL_CheckForResend();

// Empties the map's record.
void CL_ClearGameState();

// Run by the local server when it starts a map: keeps the loopback connection or leaves the
// current server and connects to the local one.
void CL_PrepareForLocalMap();

// The lower-case hexadecimal public modulus the connect request carries under "pubkey".
// Set by the identity keys; tests may set their own.
using PublicKeyTextFunction = const char* (*)();
void CL_SetPublicKeyTextFunction(PublicKeyTextFunction function);
