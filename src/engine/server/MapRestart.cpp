/*
 * Restarts the game on the current map, and spawns the server anew only if the client limit
 * changed. The level gets a new server id and counts as loading while the game module is replaced
 * and run for its settle frames. Then it counts as in game, the clients are connected to the new
 * module, and one more frame runs. Clients come last because the new module has to be started
 * before it can accept or refuse them.
 */
#include "engine/server/MapRestart.h"

#include <string>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/log/Log.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/game/GameVM.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/clients/ReliableCommands.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/SpawnServer.h"
#include "engine/server/records/MaxClients.h"

namespace {

constexpr size_t kReasonBufferSize = 1024;
constexpr size_t kMaxMapNameLength = 63;
constexpr size_t kMaxPakNameLength = 255;

void RestartGame()
{
    if (gvm.IsActive())
        SV_ShutdownGameProgs(true);
    gvm.Start();
    SV_InitGameVM();
    for (int i = 0; i < kSettleFrames; ++i)
        SV_RunSettleFrame();
}

void ReenterClients()
{
    for (serverClient_t& client : svs.clients) {
        // Relies on the order of clientState_t: a state below CS_CONNECTED is passed over.
        if (client.state < clientState_t::CS_CONNECTED)
            continue;
        const int clientNum = SV_ClientNum(client);
        const bool isBot = SV_IsActiveBot(client);
        SV_AddServerCommand(client, kMapRestartCommand);
        char reason[kReasonBufferSize] = {};
        // True means the module refused the client, with its text in reason; a refused bot is
        // dropped without a log line.
        if (SV_GameClientConnect(reason, clientNum, false, isBot)) {
            SV_DropClientIfConnected(client, reason);
            if (!isBot)
                Log::DefaultLogger().Notice("SV_MapRestart_f: dropped client %i: denied!", clientNum);
            continue;
        }
        // Also a client that never got past its gamestate: the restart puts everyone in.
        SV_ClientEnterWorld(client, client.lastUsercmd);
    }
}

} // namespace

void SV_MapRestart_f()
{
    // The id set below is the frame time, so a second restart in the same frame stops here.
    if (levelState.serverId == SV_FrameTime())
        return;
    if (!Com_ServerRunning()) {
        Log::DefaultLogger().Notice("Server is not running.");
        return;
    }

    if (SV_MaxClientsCvar().modified) {
        Log::DefaultLogger().Notice("sv_maxclients variable change — restarting.");
        const std::string mapName = std::string(Cvar_VariableString("mapname")).substr(0, kMaxMapNameLength);
        const std::string pakName = std::string(Cvar_VariableString("pakname")).substr(0, kMaxPakNameLength);
        SV_SpawnServer(pakName, mapName);
        return;
    }

    // Toggling the bit makes the value differ from the one before: 0 becomes 4, and the next
    // restart makes it 0 again.
    svs.snapFlagServerBit ^= 4;
    levelState.serverId = SV_FrameTime();
    Cvar_Set("sv_serverid", std::to_string(levelState.serverId).c_str());

    levelState.state = serverState_t::SS_LOADING;
    levelState.restarting = true;
    RestartGame();
    levelState.restarting = false;
    levelState.state = serverState_t::SS_GAME;

    ReenterClients();
    SV_RunSettleFrame();
}
