/*
 * Answers the cgame module's requests for snapshots and usercmds out of the client's ring buffers.
 * The handlers in CGameSyscalls unpack a request through IPC::HandleMsg and read the client's
 * state, two of them through CL_GetSnapshot and CL_GetUserCmd. Fetching a snapshot is not a pure
 * read: it also hands over the pending server commands and advances
 * clc.lastDeliveredServerCommand, so the order of the module's requests decides which snapshot
 * carries which command.
 */
#include "engine/client/cgame/CGameSnapshotCalls.h"

#include <algorithm>
#include <string>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/cgame/detail/CGameSyscallTable.h"
#include "engine/core/errors/Errors.h"
#include "engine/vmhost/SyncCall.h"

namespace {

// The server commands after the last delivered one up to last, each through the engine's
// own handling first. Each is delivered once: a snapshot older than one already asked for
// delivers nothing and moves nothing back, so the engine never handles a command twice.
void CL_FillServerCommands(int32_t last, std::vector<std::string>& commands)
{
    Client::ClientConnectionState& clc = Client::Connection();
    const int32_t first = clc.lastDeliveredServerCommand + 1;
    // Command n shares its slot with n + kCommandRingSize. With a ring of 64 and 100 as the last
    // received, 37 to 100 are still held, and a first of 36 is already overwritten. Demo playback
    // then skips everything up to last, including what the ring still holds.
    if (first <= clc.lastServerCommand - Client::kCommandRingSize) {
        if (!clc.demoPlaying)
            Sys::Drop("CL_FillServerCommand: a reliable command was cycled out");
        clc.lastDeliveredServerCommand = std::max(clc.lastDeliveredServerCommand, last);
        return;
    }
    // Past the last received command, a slot would still hold an older command's text.
    if (last > clc.lastServerCommand)
        Sys::Drop("CL_FillServerCommand: requested a command not received");
    for (int32_t i = first; i <= last; ++i) {
        const std::string& text = clc.serverCommandRing[static_cast<size_t>(i) % Client::kCommandRingSize];
        std::string newText;
        // Counted as delivered before it is handled: what the handling does may drop.
        clc.lastDeliveredServerCommand = i;
        // A false result keeps the command from the module, though it stays counted as delivered.
        // An empty newText means the original text goes out unchanged.
        if (CL_PreprocessServerCommand(text, newText))
            commands.push_back(newText.empty() ? text : newText);
    }
    clc.lastDeliveredServerCommand = std::max(clc.lastDeliveredServerCommand, last);
}

} // namespace

bool CL_GetSnapshot(int snapshotNumber, CGameSnapshot& snapshot)
{
    const Client::ClientGame& cl = Client::Game();
    if (snapshotNumber > cl.snap.messageNum)
        Sys::Drop("CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
    snapshot = CGameSnapshot {};
    // In 64 bits: a number far below the current one must not wrap into the ring.
    if (static_cast<int64_t>(cl.snap.messageNum) - snapshotNumber >= Client::kSnapshotRingSize)
        return false;
    // The unsigned cast keeps the index from going negative when snapshotNumber is.
    const Client::ClientSnapshot& entry
        = cl.snapshotRing[static_cast<uint32_t>(snapshotNumber) % Client::kSnapshotRingSize];
    if (!entry.valid)
        return false;
    snapshot.flags = entry.snapFlags;
    snapshot.ping = entry.ping;
    snapshot.serverTime = entry.serverTime;
    snapshot.areamask = entry.areamask;
    snapshot.playerState = entry.playerState;
    snapshot.entities = entry.entities;
    // Comes after every return of false, so a failed request leaves the commands pending for a
    // later snapshot.
    CL_FillServerCommands(entry.serverCommandNum, snapshot.serverCommands);
    return true;
}

bool CL_GetUserCmd(int commandNumber, userCommand_t& command)
{
    const Client::ClientGame& cl = Client::Game();
    if (commandNumber > cl.commandNumber)
        Sys::Drop("CL_GetUserCmd: %i >= %i", commandNumber, cl.commandNumber);
    command = userCommand_t {};
    // With a newest number of 100 and a ring of 64, 36 is refused because 100 took its slot, and
    // 37 is the oldest one served.
    if (static_cast<int64_t>(commandNumber) <= static_cast<int64_t>(cl.commandNumber) - Client::kUsercmdRingSize)
        return false;
    command = cl.commands[static_cast<uint32_t>(commandNumber) % Client::kUsercmdRingSize];
    return true;
}

namespace CGameSyscalls {

using namespace CGameMessages;

void GetCurrentSnapshotNumber(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<GetCurrentSnapshotNumberMsg>(channel, std::move(reader), [](int32_t& number, int32_t& serverTime) {
        // The highest number CL_GetSnapshot accepts without dropping.
        number = Client::Game().snap.messageNum;
        serverTime = Client::Game().snap.serverTime;
    });
}

void GetSnapshot(IPC::Reader reader, IPC::Channel& channel)
{
    // The lambda takes the request's arguments first, then a reference for each reply field, in
    // the order GetSnapshotMsg lists them.
    IPC::HandleMsg<GetSnapshotMsg>(channel, std::move(reader), [](int32_t number, bool& found, CGameSnapshot& snapshot) {
        found = CL_GetSnapshot(number, snapshot);
    });
}

void GetCurrentCmdNumber(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<GetCurrentCmdNumberMsg>(channel, std::move(reader), [](int32_t& number) {
        number = Client::Game().commandNumber;
    });
}

void GetUserCmd(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<GetUserCmdMsg>(channel, std::move(reader), [](int32_t number, bool& found, userCommand_t& command) {
        found = CL_GetUserCmd(number, command);
    });
}

} // namespace CGameSyscalls
