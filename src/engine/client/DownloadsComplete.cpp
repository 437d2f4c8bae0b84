#include "engine/client/DownloadsComplete.h"

#include "engine/client/CGameVM.h"
#include "engine/client/Client.h"
#include "engine/client/ClientRecords.h"
#include "engine/client/UsercmdPacket.h"

namespace {

EventLoopFunction eventLoop = nullptr;

} // namespace

void CL_SetEventLoopFunction(EventLoopFunction function)
{
    eventLoop = function;
}

void CL_DownloadsComplete()
{
    // FIXME: a download that fetched packages reloads them and queues "donedl" here once
    // downloads exist.
    Client::ClientStatic& cls = Client::Static();
    cls.state = Client::ConnState::Loading;
    // What is waiting may already move the connection on (a new gamestate, a drop).
    if (eventLoop)
        eventLoop();
    if (cls.state != Client::ConnState::Loading)
        return;
    CL_ShutdownSubsystems();
    // The renderer start brings up the module the map is played with.
    CL_StartRenderer();
    cls.cgameStarted = true;
    // One that it could not start leaves nothing to decode the snapshots with: starting it
    // again here drops with the reason.
    if (!cgvm.IsActive()) {
        cgvm.Start();
        cgvm.SendGLConfigMsg();
    }
    CL_InitCGame();
    if (Client::Connection().demoPlaying)
        return;
    for (int i = 0; i < 3; ++i)
        CL_WriteUsercmdPacket();
}
