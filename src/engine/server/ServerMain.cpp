/*
 * Registers what the server needs before any map starts: first the operator commands, then a table
 * of cvars with their default texts and flags.
 */
#include "engine/server/ServerMain.h"

#include "engine/core/Version.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/server/OperatorCommands.h"
#include "engine/server/records/MaxClients.h"

namespace {

using Cvar::LegacyLatch;
using Cvar::ReadOnly;
using Cvar::ServerInfo;
using Cvar::SystemInfo;
using Cvar::Temporary;

// The frame code repeats some of these defaults for a cvar it finds missing, such as 40 for
// sv_fps, so a change here belongs there too.
constexpr LegacyCvarDefault kServerCvars[] = {
    { "mapname", "nomap", ServerInfo | ReadOnly },
    { "sv_hostname", Version::kServerHostname, ServerInfo },
    kMaxClientsCvar,
    { "sv_maxRate", "0", ServerInfo },
    { "sv_floodProtect", "0", ServerInfo },
    { "sv_statsURL", "", ServerInfo },
    { "sv_serverid", "0", SystemInfo | ReadOnly },
    { "sv_privatePassword", "", Temporary },
    { "sv_fps", "40", Temporary },
    { "sv_timeout", "240", Temporary },
    { "sv_zombietime", "2", Temporary },
    { "sv_allowDownload", "1", 0 },
    { "sv_reconnectlimit", "3", 0 },
    { "sv_padPackets", "0", 0 },
    { "sv_killserver", "0", 0 },
    { "sv_lanForceRate", "1", 0 },
    { "sv_showAverageBPS", "0", 0 },
    { "sv_dl_maxRate", "42000", 0 },
    { "sv_fullmsg", "Server is full.", 0 },
};

} // namespace

void SV_Init()
{
    SV_AddOperatorCommands();
    Cvar_GetAll(kServerCvars);
    // Registering alone keeps a value that was set earlier; the separate set is what empties it.
    Cvar_Get("layout", "", 0);
    Cvar_Set("layout", "");
    Cvar::AddFlags("layout", ServerInfo);
}
