#pragma once

#include "engine/client/cgame/CGameSyscallMessages.h"

// What the cgame reads of the client's snapshots, server commands and usercmds. Main
// thread only.

// The snapshot of that message number with the server commands not yet delivered up to
// its own; false and an empty snapshot when the ring no longer holds it or it was not
// decoded. Drops for a number past the current snapshot, and for server commands that
// were overwritten undelivered (outside demo playback) or not received yet.
[[nodiscard]] bool CL_GetSnapshot(int snapshotNumber, CGameSnapshot& snapshot);
// The usercmd of that number; false and a zeroed one when the ring no longer holds it.
// Drops for a number past the newest.
[[nodiscard]] bool CL_GetUserCmd(int commandNumber, userCommand_t& command);
