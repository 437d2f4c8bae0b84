#pragma once

namespace Cmd {
class Args;
}

// Starting, repeating and ending a connection, and the handshake that sets it up.

// Leaves the current server, clears the packages and loads the base set again; with the
// flag set also sets sv_cheats to "1".
void CL_Disconnect(bool showMainMenu);
// Tells a connected server that the client leaves: a reliable "disconnect", sent in three
// packets unless a demo plays. Nothing while cl_running is 0 or no server is connected.
void CL_SendDisconnect();
// Resets the client's records.
void CL_ClearState();
// A command that no registry knows: one starting with '-' is ignored; while not connected,
// during a demo, or for an empty word or one starting with '+', "Unknown command" is printed;
// otherwise it goes to the server as a reliable command.
void CL_ForwardUnknownCommand(const Cmd::Args& args);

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
