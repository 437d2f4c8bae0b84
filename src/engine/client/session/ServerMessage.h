#pragma once

#include <string>

struct msg_t;

// The client's reading of what its server sends: one sequenced message at a time, the
// gamestate that starts a map and the system information it carries. Malformed input
// drops the connection. Main thread only.

// Walks one whole message opcode by opcode, from the read position where the channel left
// it after its header.
void CL_ParseServerMessage(msg_t& msg);
// The opcode 2 handler: the configstrings, the baselines, the client number, then the
// system information and the start of the map.
void CL_ParseGamestate(msg_t& msg);
// The opcode 7 handler: a snapshot, coded against an earlier one of the ring or against
// nothing, with its player state and entity list. One whose base is lost is read to its
// end and discarded.
void CL_ParseSnapshot(msg_t& msg);
// Applies configstring 1: the server id, the server's packages and the cvars it names.
void CL_ApplySystemInfo();

// What a parsed gamestate runs once no package needs downloading; CL_DownloadsComplete
// unless a test installs its own.
using DownloadsCompleteFunction = void (*)();
void CL_SetDownloadsCompleteFunction(DownloadsCompleteFunction function);
// Runs it: the end of a gamestate's downloads.
void CL_RunDownloadsComplete();

// The engine's part of a stored server command before the cgame sees it: true when the
// cgame shall receive it (as newText when that is set), false when the engine consumed it.
[[nodiscard]] bool CL_PreprocessServerCommand(const std::string& text, std::string& newText);
