#include "engine/server/ClientStates.h"
#include "engine/server/ServerClient.h"
#include "engine/server/Snapshots.h"

// Until snapshots are built the server only moves a client along its states; nothing is sent.

void SV_SendClientSnapshot(serverClient_t&) { }

void SV_SendClientGameState(serverClient_t& client)
{
    SV_SetClientState(client, clientState_t::CS_PRIMED);
}

void SV_SendMessageToClient(msg_t&, serverClient_t&) { }

void SV_UpdateServerCommandsToClient(serverClient_t&, msg_t&) { }

int SV_RateMsec(const serverClient_t&, int)
{
    return 0;
}
