#include "engine/client/testing/DemoParsing.h"

#include <utility>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/Demos.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/network/NetFields.h"

namespace ClientTest {

void PrepareDemoParsing(std::vector<netField_t> playerTable, int32_t playerStateSize)
{
    Cvar::SetValue("logs.suppression.enabled", "on");
    Cvar_Get("net_qport", "1234", 0);
    MSG_InitNetcodeTable(std::move(playerTable), playerStateSize);
    // Packages are no business of the parser's: as beside a running local server, the
    // gamestate loads none (a demo's would otherwise have to be installed).
    Cvar::SetValueForce("sv_running", "1");
    CL_SetDownloadsCompleteFunction([] { Client::Static().state = Client::ConnState::Primed; });
}

ParsedDemo ParseDemo(const std::string& name, int maxRecords)
{
    Client::Static().state = Client::ConnState::Disconnected;
    Client::Connection() = {};
    Client::Game() = {};
    ParsedDemo parsed;
    try {
        Cmd::ExecuteCommand("demo_play " + name);
        for (; parsed.records < maxRecords; ++parsed.records)
            CL_ReadDemoMessage();
    } catch (const Sys::DropErr& err) {
        parsed.end = err.message();
    }
    CL_CloseDemos();
    return parsed;
}

} // namespace ClientTest
