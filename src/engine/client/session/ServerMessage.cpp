/*
 * Turns one received server message into client state. CL_ParseServerMessage reads the
 * acknowledgement and then hands each opcode to its handler, all of which advance the same msg_t,
 * so a handler must consume exactly its own fields or the next opcode is misread. A gamestate
 * resets the map record, refills it, applies the system information and then either starts a
 * download or runs the replaceable completion function. Server commands are mostly stored in a
 * ring for later. Malformed input leaves through Sys::Drop, so state written before the bad field
 * stays written.
 */
#include "engine/client/session/ServerMessage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/downloads/DownloadList.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/session/DownloadsComplete.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/network/DeltaState.h"
#include "engine/network/Message.h"
#include "engine/network/protocol/ServerOpcodes.h"

namespace {

// Never null: the setter turns null back into the default, so callers need no check.
DownloadsCompleteFunction downloadsComplete = &CL_DownloadsComplete;

// Opcode names of the message trace, by value.
constexpr const char* kOpNames[] = { "svc_bad", "svc_nop", "svc_gamestate", "svc_configstring", "svc_baseline",
    "svc_serverCommand", "svc_download", "svc_snapshot", "svc_EOF" };
constexpr int kOpCount = static_cast<int>(std::size(kOpNames));

int ShowNet()
{
    return static_cast<int>(Cvar_VariableValue("cl_shownet"));
}

// Reads both fields before judging the number, so that a repeated command is still skipped over in
// the message. A newer one goes into the slot given by its low bits, for example 300 & 255 = 44;
// the mask needs a power of two as ring size.
void ParseServerCommand(msg_t& msg)
{
    Client::ClientConnectionState& clc = Client::Connection();
    const int32_t sequence = MSG_ReadLong(&msg);
    const char* text = MSG_ReadString(&msg);
    if (sequence <= clc.lastServerCommand)
        return;
    clc.lastServerCommand = sequence;
    clc.serverCommandRing[sequence & (Client::kCommandRingSize - 1)] = text;
    // The commands wait for the cgame to fetch them, but before the game is primed (while
    // packages download, above all) none is there: the server's disconnect acts at once.
    if (!Client::StateAtLeast(Client::ConnState::Primed) && Cmd::Args(text).Argv(0) == "disconnect") {
        // The result does not matter: a disconnect leaves through Sys::Drop and does not return
        // here.
        std::string unused;
        (void)CL_PreprocessServerCommand(text, unused);
    }
}

} // namespace

void CL_SetDownloadsCompleteFunction(DownloadsCompleteFunction function)
{
    downloadsComplete = function ? function : &CL_DownloadsComplete;
}

void CL_ParseGamestate(msg_t& msg)
{
    Con_ForceClose();
    Client::ClientConnectionState& clc = Client::Connection();
    clc.handshakeCount = 0;
    // Clears the previous map's configstrings, baselines and snapshots, so this has to precede
    // every read into cl.
    Client::Game() = Client::ClientGame {};
    Client::ClientGame& cl = Client::Game();

    // Commands up to this number count as already received; ParseServerCommand will ignore them if
    // they are sent again.
    clc.lastServerCommand = MSG_ReadLong(&msg);
    static const entityState_t nullState {};
    for (;;) {
        // At the end of the data this yields -1, which matches no opcode and ends in the drop
        // below, so the loop cannot spin on a short message.
        const int32_t cmd = MSG_ReadByte(&msg);
        if (cmd == static_cast<int32_t>(svc_ops_e::svc_EOF))
            break;
        if (cmd == static_cast<int32_t>(svc_ops_e::svc_configstring)) {
            const int32_t index = MSG_ReadShort(&msg);
            if (index < 0 || index >= Client::kMaxConfigstrings)
                Sys::Drop("configstring > MAX_CONFIGSTRINGS");
            cl.configstrings[index] = MSG_ReadBigString(&msg);
        } else if (cmd == static_cast<int32_t>(svc_ops_e::svc_baseline)) {
            // Thirteen bits cannot name a number past the table.
            const int32_t number = MSG_ReadBits(&msg, kGentityNumBits);
            // A corrupt code can decode to more than the field's 13 bits.
            if (number < 0 || number >= kMaxGentities)
                Sys::Drop("CL_ParseGamestate: Bad baseline number %i", number);
            MSG_ReadDeltaEntity(&msg, &nullState, &cl.baselines[number], number);
        } else {
            Sys::Drop("CL_ParseGamestate: bad command byte");
        }
    }
    clc.clientNum = MSG_ReadLong(&msg);
    CL_ApplySystemInfo();
    // Needs the system information applied just before, since that names the server's packages.
    // While something is to be fetched, the map start waits for CL_RunDownloadsComplete.
    if (CL_PrepareDownloads()) {
        CL_NextDownload();
        return;
    }
    downloadsComplete();
}

void CL_RunDownloadsComplete()
{
    downloadsComplete();
}

void CL_ParseServerMessage(msg_t& msg)
{
    Log::Logger& log = Log::DefaultLogger();
    const int showNet = ShowNet();
    if (showNet == 1)
        log.Notice("%i ", msg.usedBytes);
    else if (showNet >= 2)
        log.Notice("------------------");

    // The channel has read its header; the rest is packed.
    msg.outOfBand = false;
    // Packed reads count in bits, so the byte position is converted: byte 4 becomes bit 32.
    msg.bitPos = msg.readPos * 8;

    Client::ClientConnectionState& clc = Client::Connection();
    clc.lastAckedCommand = MSG_ReadLong(&msg);
    // Commands more than a ring behind have been overwritten. With 300 queued and 256 slots, an
    // acknowledgement of 43 is replaced by 300, while 44 is kept.
    if (clc.lastAckedCommand < clc.lastQueuedCommand - Client::kCommandRingSize)
        clc.lastAckedCommand = clc.lastQueuedCommand;

    for (;;) {
        // Catches a handler that ran past the data, before its successor's opcode is read.
        if (msg.readPos > msg.usedBytes)
            Sys::Drop("CL_ParseServerMessage: read past end of server message");
        const int32_t cmd = MSG_ReadByte(&msg);
        if (cmd == -1 || cmd == static_cast<int32_t>(svc_ops_e::svc_EOF)) {
            if (showNet >= 2)
                log.Notice("%3i:%s", msg.readPos - 1, "END OF MESSAGE");
            return;
        }
        if (showNet >= 2) {
            if (cmd < kOpCount)
                log.Notice("%3i:%s", msg.readPos - 1, kOpNames[cmd]);
            else
                log.Notice("%3i:BAD CMD %i", msg.readPos - 1, cmd);
        }
        switch (cmd) {
        case static_cast<int32_t>(svc_ops_e::svc_nop):
            break;
        case static_cast<int32_t>(svc_ops_e::svc_gamestate):
            CL_ParseGamestate(msg);
            break;
        case static_cast<int32_t>(svc_ops_e::svc_serverCommand):
            ParseServerCommand(msg);
            break;
        case static_cast<int32_t>(svc_ops_e::svc_download):
            CL_ParseDownload(msg);
            break;
        case static_cast<int32_t>(svc_ops_e::svc_snapshot):
            CL_ParseSnapshot(msg);
            break;
        // Also takes numbers that have a name in the trace, such as 3 and 4: configstrings and
        // baselines are valid only inside a gamestate.
        default:
            Sys::Drop("CL_ParseServerMessage: Illegible server message %d", cmd);
        }
    }
}
