/*
 * Moves client slots through their states; here a state is written only in SV_SetClientState,
 * which also does the logging. A drop turns the slot into a zombie first, then tells the game
 * module, sends the messages and clears the slot's texts and queues; an active bot's slot goes
 * straight on to free. Entering the world ties the slot to its entity before the module hears of
 * it. The functions share svs.clients, where the index of a slot is its client number.
 */
#include "engine/server/clients/ClientStates.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/server/records/ClientDownloadState.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/clients/ServerCommands.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/clients/Userinfo.h"
#include "engine/server/records/MaxClients.h"

namespace {

// Relies on the order of clientState_t: free slots and zombies must not rank above CS_ZOMBIE, the
// connected states must.
bool AnyClientAboveZombie()
{
    return std::any_of(svs.clients.begin(), svs.clients.end(),
        [](const serverClient_t& client) { return client.state > clientState_t::CS_ZOMBIE; });
}

} // namespace

const char* ClientStateName(clientState_t state)
{
    switch (state) {
    case clientState_t::CS_FREE:
        return "CS_FREE";
    case clientState_t::CS_ZOMBIE:
        return "CS_ZOMBIE";
    case clientState_t::CS_CONNECTED:
        return "CS_CONNECTED";
    case clientState_t::CS_PRIMED:
        return "CS_PRIMED";
    case clientState_t::CS_ACTIVE:
        return "CS_ACTIVE";
    }
    // Kept outside the switch instead of in a default case, so a compiler that checks enum
    // switches can still report a missing state.
    return "CS_UNKNOWN";
}

void SV_SetClientState(serverClient_t& client, clientState_t state, StateChangeLog log)
{
    // The new state is stored before the Quiet return: Quiet drops the log line, not the change.
    const clientState_t from = std::exchange(client.state, state);
    if (log == StateChangeLog::Quiet)
        return;
    // Tested first, so a drop reads the same from whichever state it starts. A freed zombie is
    // logged by number because SV_DropClient has already emptied its name.
    if (state == clientState_t::CS_ZOMBIE)
        Log::DefaultLogger().Debug("Going to CS_ZOMBIE for %s", client.name);
    else if (from == clientState_t::CS_ZOMBIE && state == clientState_t::CS_FREE)
        Log::DefaultLogger().Debug("Going from CS_ZOMBIE to CS_FREE for client %d", SV_ClientNum(client));
    else
        Log::DefaultLogger().Debug("Going from %s to %s for %s", ClientStateName(from), ClientStateName(state), client.name);
}

void SV_DropClient(serverClient_t& client, const char* reason)
{
    // Must be read before the state changes, since SV_IsActiveBot wants CS_ACTIVE. A bot that is
    // not active yet takes the other branch below.
    const bool isBot = SV_IsActiveBot(client);
    const int clientNum = SV_ClientNum(client);
    // Has to come before the messages. As a zombie the client is passed over by the broadcast, and
    // an overflow of its own ring does not start a second drop, because SV_DropClientIfConnected
    // returns for zombies.
    SV_SetClientState(client, clientState_t::CS_ZOMBIE);
    SV_GameClientDisconnect(clientNum);

    if (isBot) {
        SV_BotFreeClient(clientNum);
    } else {
        // Quoted pieces that the receiving tokeniser joins into one argument: the name, "^* ",
        // the reason and a line feed.
        SV_SendServerCommand(nullptr, "print %s\"^* \"%s\"\n\"", Cmd_QuoteString(client.name), Cmd_QuoteString(reason));
        SV_SendServerCommand(&client, "disconnect %s\n", Cmd_QuoteString(reason));
    }

    // Empties the name as well, so it must follow the print above, which still quotes it.
    SV_SetUserinfo(clientNum, "");
    client.messageQueue.clear();
    SV_CloseDownload(client);

    if (!AnyClientAboveZombie())
        SV_Heartbeat_f();
}

void SV_DropClientIfConnected(serverClient_t& client, const char* reason)
{
    if (client.state == clientState_t::CS_ZOMBIE)
        return;
    SV_DropClient(client, reason);
}

void SV_ClientEnterWorld(serverClient_t& client, const userCommand_t& command)
{
    SV_SetClientState(client, clientState_t::CS_ACTIVE);
    const int clientNum = SV_ClientNum(client);
    client.gentity = SV_GentityNum(clientNum);
    client.gentity->s.number = clientNum;
    client.deltaMessage = -1;
    client.nextSnapshotTime = svs.time;
    client.lastUsercmd = command;
    // Called last, so that the module finds the entity, its number and the last command already
    // set.
    SV_GameClientBegin(clientNum);
}

void SV_BotFreeClient(int clientNum)
{
    if (clientNum < 0 || clientNum >= static_cast<int>(svs.clients.size()))
        Sys::Drop("SV_BotFreeClient: bad clientNum: %i", clientNum);
    serverClient_t& client = svs.clients[static_cast<size_t>(clientNum)];
    SV_SetClientState(client, clientState_t::CS_FREE, StateChangeLog::Quiet);
    client.name[0] = '\0';
}

bool SV_IsActiveBot(const serverClient_t& client)
{
    return client.netchan.remoteAddress.type == Net::AddressType::Bot && client.state == clientState_t::CS_ACTIVE;
}

void SV_BoundMaxClients(int minimum)
{
    LegacyCvar* maxClients = &SV_MaxClientsCvar();
    maxClients->modified = false;
    // At most one correction is made. With a minimum of 8, a value of 3 becomes 8, 20 stays and 80
    // becomes 64.
    if (maxClients->intValue < minimum)
        Cvar_Set(kMaxClientsCvar.name, std::to_string(minimum).c_str());
    else if (maxClients->intValue > kMaxClients)
        Cvar_Set(kMaxClientsCvar.name, std::to_string(kMaxClients).c_str());
}
