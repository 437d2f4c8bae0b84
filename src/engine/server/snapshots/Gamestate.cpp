/*
 * Builds and sends the message that gives a client the starting state of the map: its unconfirmed
 * reliable commands, the configstrings, the entity baselines and its own client number. The client
 * becomes CS_PRIMED before the message is built, and is dropped without being sent anything if the
 * message does not fit.
 */
#include <array>

#include "engine/core/log/Log.h"
#include "engine/network/DeltaState.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/LevelState.h"
#include "engine/network/protocol/ServerOpcodes.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/snapshots/Snapshots.h"

void SV_SendClientGameState(serverClient_t& client)
{
    Log::Logger& log = Log::DefaultLogger();
    log.Debug("SV_SendClientGameState() for %s", client.name);
    log.Debug("Going from CS_CONNECTED to CS_PRIMED for %s", client.name);
    SV_SetClientState(client, clientState_t::CS_PRIMED, StateChangeLog::Quiet);
    // The client holds the gamestate only once it acknowledges a later message.
    client.gamestateMessageNum = client.netchan.outgoingSequence;

    // Reused by every call; a message that has to wait is copied into the client's queue by
    // SV_SendMessageToClient.
    static std::array<uint8_t, kMaxMsgLen> buffer;
    msg_t msg;
    MSG_Init(&msg, buffer.data(), kMaxMsgLen);
    MSG_WriteLong(&msg, client.lastClientCommand);
    SV_UpdateServerCommandsToClient(client, msg);

    SV_WriteOp(msg, svc_ops_e::svc_gamestate);
    // Commands up to this number were either confirmed earlier or written just above.
    MSG_WriteLong(&msg, client.reliableSequence);
    for (int index = 0; index < kMaxConfigstrings; ++index) {
        const std::string& text = levelState.configstrings[index];
        // Each string is sent with its index, so gaps need no filler.
        if (text.empty())
            continue;
        SV_WriteOp(msg, svc_ops_e::svc_configstring);
        MSG_WriteShort(&msg, index);
        MSG_WriteBigString(&msg, text.c_str());
    }
    static const entityState_t nullState {};
    for (const svEntity_t& entity : levelState.svEntities) {
        // A cleared record has number 0, which counts here as having no baseline.
        if (entity.baseline.number == 0)
            continue;
        SV_WriteOp(msg, svc_ops_e::svc_baseline);
        MSG_WriteDeltaEntity(&msg, &nullState, &entity.baseline, true);
    }
    SV_WriteOp(msg, svc_ops_e::svc_EOF);
    MSG_WriteLong(&msg, SV_ClientNum(client));

    // A cut gamestate would leave the client with a world it cannot tell is incomplete.
    if (msg.overflowed) {
        log.Warn("gamestate overflowed for %s", client.name);
        SV_DropClient(client, "Gamestate overflowed");
        return;
    }
    if (log.Admits(Log::Level::DEBUG))
        log.Debug("Sending %i bytes in gamestate to client: %i", msg.usedBytes, SV_ClientNum(client));
    SV_SendMessageToClient(msg, client);
}
