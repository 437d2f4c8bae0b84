/*
 * Starts a map, on a fresh server or over a running one whose clients stay. SV_SpawnServer stops
 * the old game, clears the level, sets up the client slots, loads the package and then the map in
 * it, and starts the game module. The game runs some settling frames before baselines are taken
 * and the remaining clients are let in again. The info strings are built near the end, once the
 * cvars they contain have their final values.
 */
#include "engine/server/SpawnServer.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/collision/LoadMap.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"
#include "engine/network/NetConfig.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/game/Configstrings.h"
#include "engine/server/records/GameData.h"
#include "engine/server/game/GameVM.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/OperatorCommands.h"
#include "engine/server/ServerFrame.h"
#include "engine/server/downloads/ServerPaks.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/records/MaxClients.h"

namespace {

constexpr size_t kReasonBufferSize = 1024;

bool ServerRunning()
{
    return Com_ServerRunning();
}

bool ConnectedOrLater(const serverClient_t& client)
{
    return client.state >= clientState_t::CS_CONNECTED;
}

void AllocateSnapshotEntities()
{
    // Must follow any change of numSnapshotEntities, which sets the size of the pool.
    svs.snapshotEntities = std::vector<entityState_t>(static_cast<size_t>(svs.numSnapshotEntities));
    svs.nextSnapshotEntities = 0;
}

// A changed sv_maxclients takes effect while clients stay: the slots up to the highest one in
// use keep their numbers; zombies and free slots are not carried over. The count is compared
// with the slots that exist rather than with the cvar's earlier text, which any registration
// of the cvar may already have replaced by the latched one.
void ResizeClients()
{
    const int oldCount = static_cast<int>(svs.clients.size());
    // Clients in slots 0 and 5 give 6, the lowest count that keeps both their numbers. With nobody
    // connected it stays 1.
    int kept = 1;
    for (size_t i = 0; i < svs.clients.size(); ++i) {
        if (ConnectedOrLater(svs.clients[i]))
            kept = static_cast<int>(i) + 1;
    }
    SV_BoundMaxClients(kept);
    const int count = SV_MaxClientsCvar().intValue;
    if (count == oldCount)
        return;
    std::vector<serverClient_t> clients(static_cast<size_t>(count));
    for (size_t i = 0; i < static_cast<size_t>(kept) && i < svs.clients.size(); ++i) {
        if (ConnectedOrLater(svs.clients[i]))
            clients[i] = std::move(svs.clients[i]);
    }
    // The old slots are destroyed here, so no pointer or reference to a client may be kept across
    // a map start.
    svs.clients = std::move(clients);
    svs.numSnapshotEntities = count * kPoolEntitiesPerClient;
}

void StartServerStatic()
{
    if (svs.initialized)
        Sys::Error("SV_Startup: svs.initialized");
    SV_BoundMaxClients(1);
    SV_AllocateClients();
    // From here on Com_ServerRunning holds, so SV_Frame does its work and the next map takes the
    // resize path instead of this one.
    Cvar_Set(kServerRunningCvar.name, "1");
    NET_Config(true);
    NET_JoinMulticast6();
}

void SetupClientSlots()
{
    if (ServerRunning()) {
        if (SV_MaxClientsCvar().modified)
            ResizeClients();
    } else {
        StartServerStatic();
    }
    AllocateSnapshotEntities();
    // Flips one bit, so the value differs from the previous map's.
    svs.snapFlagServerBit ^= 4;
}

void LoadMapPaks(std::string_view pakName)
{
    FS::PakPath::ClearPaks();
    FS_LoadBasePaks();
    if (!FS_LoadPak(pakName))
        Sys::Drop("Could not load map pak '%s'\n", pakName);
}

// The entities the game linked while it settled are the state every client starts from.
void BuildBaselines()
{
    for (int number = 1; number < levelState.numEntities; ++number) {
        sharedEntity* entity = SV_GentityNum(number);
        // Entities that are not in the world get no new baseline, and entity 0 is not looked at.
        if (!entity->r.inWorld)
            continue;
        entity->s.number = number;
        levelState.svEntities[number].baseline = entity->s;
    }
}

// Asks the new game about each client that stayed. A true result is a refusal, with its text in
// the reason buffer, and the client is dropped with it. Bots send no messages that could bring
// them in later, so they enter the world at once.
void ReadmitClients()
{
    for (serverClient_t& client : svs.clients) {
        if (!ConnectedOrLater(client))
            continue;
        const int clientNum = SV_ClientNum(client);
        const bool isBot = SV_IsActiveBot(client);
        char reason[kReasonBufferSize] = {};
        if (SV_GameClientConnect(reason, clientNum, false, isBot)) {
            SV_DropClientIfConnected(client, reason);
            continue;
        }
        if (isBot) {
            SV_ClientEnterWorld(client, client.lastUsercmd);
            continue;
        }
        // The new gamestate goes out when the client's next message arrives.
        SV_SetClientState(client, clientState_t::CS_CONNECTED, StateChangeLog::Quiet);
    }
}

void PublishConfiguration()
{
    // This change raises the system-info flag again. Both flags are cleared here, as the strings
    // are built in any case and the next frame need not repeat them.
    Cvar::SetValueForce("sv_paks", Server::BuildPakList());
    Cvar::ClearChangedFlags(Cvar::SystemInfo);
    SV_SetConfigstring(1, Cvar::InfoString(Cvar::SystemInfo, Cvar::InfoSize::Big));
    SV_SetConfigstring(0, Cvar::InfoString(Cvar::ServerInfo, Cvar::InfoSize::Normal));
    Cvar::ClearChangedFlags(Cvar::ServerInfo);
}

} // namespace

// Runs the game at the current time and then moves both clocks on, the reverse of SV_Frame, so the
// first settling frame sees the level's starting time.
void SV_RunSettleFrame()
{
    SV_GameRunFrame(levelState.time);
    svs.time += kSettleFrameMsec;
    levelState.time += kSettleFrameMsec;
}

void SV_SpawnServer(std::string_view pakNameView, std::string_view mapNameView)
{
    // Copies: the caller may hand in a cvar's text, which the steps below replace.
    const std::string pakName(pakNameView);
    const std::string mapName(mapNameView);

    SV_StopGameVM();
    Log::DefaultLogger().Notice("----- %s -----", "Server Initialization");
    Log::DefaultLogger().Notice("Map: %s", mapName);

    if (Com_ClientRunning())
        SV_PrepareClientForMap();

    CM_ClearMap();
    SV_ClearServer();
    // A new level's load and bandwidth figures start from nothing.
    SV_ResetFrameTiming();
    SetupClientSlots();

    std::srand(static_cast<unsigned>(Sys::Milliseconds()));

    // The package comes first, because the map is read from the packages loaded here.
    LoadMapPaks(pakName);
    CM_LoadMap(mapName);

    Cvar_Set("mapname", mapName.c_str());
    Cvar::SetValueForce("pakname", pakName);

    // Both ids start equal for a new map. The cvar is system info, so PublishConfiguration passes
    // the id on to clients.
    levelState.serverId = SV_FrameTime();
    levelState.restartedServerId = levelState.serverId;
    Cvar_Set("sv_serverid", std::to_string(levelState.serverId).c_str());

    levelState.state = serverState_t::SS_LOADING;
    gvm.Start();
    SV_InitGameVM();
    for (int i = 0; i < kSettleFrames; ++i)
        SV_RunSettleFrame();

    // Baselines need the settled entities, so they come after the loop. One more frame then lets
    // the game run with the readmitted clients before the state becomes SS_GAME.
    BuildBaselines();
    ReadmitClients();
    SV_RunSettleFrame();

    PublishConfiguration();
    levelState.state = serverState_t::SS_GAME;

    SV_Heartbeat_f();
    SV_UpdateConfigstrings();
    SV_AddOperatorCommands();
    Log::DefaultLogger().Notice("-----------------------------------");
}
