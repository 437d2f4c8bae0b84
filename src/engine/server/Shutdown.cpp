#include <string>

#include "engine/collision/LoadMap.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/log/Log.h"
#include "engine/network/DNSResolver.h"
#include "engine/network/NetConfig.h"
#include "engine/server/connectionless/Challenges.h"
#include "engine/server/downloads/ClientDownload.h"
#include "engine/server/game/GameVM.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/connectionless/MasterServers.h"
#include "engine/server/OperatorCommands.h"
#include "engine/server/clients/ServerCommands.h"
#include "engine/server/ServerMain.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/snapshots/Snapshots.h"

namespace {

// Every client that may still read a message hears the reason and is told to leave, twice,
// each time in a message sent at once whatever its rate, so that one lost datagram does not
// leave it waiting for its time-out. The loopback client learns of the end in-process.
void NotifyClients(std::string_view message)
{
    const std::string print = std::string("print ") + Cmd_QuoteString(std::string(message).c_str());
    for (int pass = 0; pass < 2; ++pass) {
        for (serverClient_t& client : svs.clients) {
            if (client.state < clientState_t::CS_CONNECTED)
                continue;
            if (client.netchan.remoteAddress.type != Net::AddressType::Loopback) {
                SV_SendServerCommand(&client, "%s", print.c_str());
                SV_SendServerCommand(&client, "disconnect");
            }
            if (levelState.gameClients) {
                client.nextSnapshotTime = -1;
                SV_SendClientSnapshot(client);
            }
        }
    }
}

} // namespace

void SV_ShutdownNotify(std::string_view message)
{
    Log::DefaultLogger().Notice("----- %s -----", "Server Shutdown");
    if (!svs.clients.empty())
        NotifyClients(message);
    SV_StopGameVM();
    SV_Heartbeat_f();
    SV_MasterHeartbeat(kHeartbeatDeadGameName);
}

void SV_Shutdown(std::string_view message)
{
    if (!Com_ServerRunning())
        return;
    SV_ShutdownNotify(message);
    NET_LeaveMulticast6();
    SV_RemoveOperatorCommands();

    SV_ClearServer();
    CM_ClearMap();
    for (serverClient_t& client : svs.clients) {
        client.messageQueue.clear();
        SV_CloseDownload(client);
    }
    SV_ClearServerStatic();
    svs.serverLoad = -1.0f;
    // Nobody can connect with what a server that no longer runs handed out.
    SV_ClearChallenges();

    Cvar_Set(kServerRunningCvar.name, "0");
    NET_Config(true);
    SV_ResolveMasters(0);
    Net::Resolver().Stop();
    Log::DefaultLogger().Notice("---------------------------");
}
