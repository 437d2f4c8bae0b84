/*
 * Parses one client packet: server id, two acknowledgements, reliable commands, then at most one
 * move and the end marker. SV_ExecuteClientMessage checks the acknowledgements first, then
 * compares the server id to decide whether the packet is ignored, used for its commands alone, or
 * used in full. RunClientCommands does the command part for both of the latter cases.
 */
#include <cstring>
#include <optional>

#include "engine/core/log/Log.h"
#include "engine/network/Message.h"
#include "engine/server/records/ClientDownloadState.h"
#include "engine/server/game/ClientMessages.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/snapshots/Snapshots.h"

namespace {

bool IsOpcode(int32_t value, clc_ops_e op)
{
    return value == static_cast<int32_t>(op);
}

// Runs the reliable commands at the read position; the opcode after them, or none when the
// rest of the packet is to be ignored.
std::optional<int32_t> RunClientCommands(serverClient_t& client, msg_t& msg, bool old)
{
    for (;;) {
        // The first opcode that is no command is already consumed when it is returned, so the
        // caller must not read it again.
        const int32_t op = MSG_ReadByte(&msg);
        if (!IsOpcode(op, clc_ops_e::clc_clientCommand))
            return op;
        // A handler can drop the client and the call still return true, as "disconnect" does,
        // hence the look at the state.
        if (!SV_ClientCommand(client, msg, old) || client.state == clientState_t::CS_ZOMBIE)
            return std::nullopt;
    }
}

} // namespace

void SV_ExecuteClientMessage(serverClient_t& client, msg_t& msg)
{
    msg.outOfBand = false;
    // Reading goes on by bits from here: 6 header bytes put the position at bit 48.
    msg.bitPos = msg.readPos * 8;

    const int32_t serverId = MSG_ReadLong(&msg);
    client.messageAcknowledge = MSG_ReadLong(&msg);
    if (client.messageAcknowledge < 0)
        return;
    client.reliableAcknowledge = MSG_ReadLong(&msg);
    if (client.reliableAcknowledge < 0 || client.reliableAcknowledge < client.reliableSequence - kMaxReliableCommands
        || client.reliableAcknowledge > client.reliableSequence) {
        client.reliableAcknowledge = client.reliableSequence;
        return;
    }

    // A client that is downloading, or whose last command held "nextdl", is parsed as current
    // whatever id it sends.
    if (serverId != levelState.serverId && !SV_IsDownloading(client)
        && !std::strstr(client.lastClientCommandString, "nextdl")) {
        // With a restart id of 15 and a current id of 20, the ids 15 to 19 end here.
        if (serverId >= levelState.restartedServerId && serverId < levelState.serverId) {
            Log::DefaultLogger().Debug("%s^*: ignoring pre map_restart / outdated client message", client.name);
            return;
        }
        // The client has seen a message sent after its gamestate and still holds an old map.
        if (client.messageAcknowledge > client.gamestateMessageNum) {
            Log::DefaultLogger().Debug("%s^*: sending gamestate", client.name);
            SV_SendClientGameState(client);
        }
        // Only its commands count; its moves belong to the old map.
        (void)RunClientCommands(client, msg, true);
        return;
    }

    const std::optional<int32_t> op = RunClientCommands(client, msg, false);
    if (!op || IsOpcode(*op, clc_ops_e::clc_EOF))
        return;
    if (IsOpcode(*op, clc_ops_e::clc_move) || IsOpcode(*op, clc_ops_e::clc_moveNoDelta))
        SV_UserMove(client, msg, IsOpcode(*op, clc_ops_e::clc_move));
    else
        Log::DefaultLogger().Warn("bad command byte for client %i", SV_ClientNum(client));
    // Also reached after a bad opcode, so one packet can log both warnings.
    if (!IsOpcode(MSG_ReadByte(&msg), clc_ops_e::clc_EOF))
        Log::DefaultLogger().Warn("missing clc_EOF byte for client %i", SV_ClientNum(client));
}
