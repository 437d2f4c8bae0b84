#include "engine/client/session/DownloadsComplete.h"

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/records/ReliableCommands.h"
#include "engine/client/session/Subsystems.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/input/UsercmdPacket.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"

namespace {

EventLoopFunction eventLoop = nullptr;

} // namespace

void CL_SetEventLoopFunction(EventLoopFunction function)
{
    eventLoop = function;
}

void CL_DownloadsComplete()
{
    Client::ClientStatic& cls = Client::Static();
    if (cls.downloadRestart) {
        // The server answers "donedl" with a new gamestate, which finds the new packages.
        cls.downloadRestart = false;
        Log::Logger& log = CL_DownloadLogger();
        const char* paks = Cvar_VariableString("sv_paks");
        log.Debug("Downloaded something, reload the paks");
        log.Debug(" The paks to load are '%s'", paks);
        FS::PakPath::ClearPaks();
        (void)FS_LoadServerPaks(paks, Client::Connection().demoPlaying);
        CL_QueueReliableCommand("donedl");
        CL_ClearDownloadInfo();
        return;
    }
    cls.state = Client::ConnState::Loading;
    // What is waiting may already move the connection on (a new gamestate, a drop).
    if (eventLoop)
        eventLoop();
    if (cls.state != Client::ConnState::Loading)
        return;
    CL_ShutdownSubsystems();
    // The renderer start brings up the module the map is played with.
    CL_StartRenderer();
    CL_StartCGameForMap();
    if (Client::Connection().demoPlaying)
        return;
    for (int i = 0; i < 3; ++i)
        CL_WriteUsercmdPacket();
}
