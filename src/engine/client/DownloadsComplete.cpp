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
    CL_StartRenderer();
    cls.cgameStarted = true;
    cgvm.Start();
    CL_InitCGame();
    if (Client::Connection().demoPlaying)
        return;
    for (int i = 0; i < 3; ++i)
        CL_WriteUsercmdPacket();
}
