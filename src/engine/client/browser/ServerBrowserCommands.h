#pragma once

// The console commands of the server browser.

// "(<master# 0-5 - 1> | *) [<protocol>] [<keywords>]": asks one master, or all five, for
// their server lists.
void CL_GlobalServers_f();
// Asks the local network's servers for their info, by broadcast and IPv6 multicast.
void CL_LocalServersCmd();
// "[-4|-6] <server>": pings one server.
void CL_PingCmd();
// "[-4|-6] <server>": asks one server, or the current one, for its status and prints it.
void CL_ServerStatusCmd();

