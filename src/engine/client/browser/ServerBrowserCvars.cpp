/*
 * Defines the server browser's settings as global cvars. CL_UpdateVisiblePings and
 * CL_ServerStatusText read the timings while they run, so a changed value counts from the next
 * call.
 */
#include "engine/client/browser/ServerBrowserCvars.h"

#include "engine/core/cvar/CvarRegistry.h"

namespace Client {

Cvar::Cvar<std::string> cvar_gameName("cl_gamename", "game name for master server queries", Cvar::Temporary,
    "TALLOWMERE");
// After the flags come default, minimum and maximum: here 800 ms, within 100 to 9999.
Cvar::Range<Cvar::Cvar<int>> cvar_maxPing("cl_maxPing", "ping timeout for server list", 0, 800, 100, 9999);
Cvar::Range<Cvar::Cvar<int>> cvar_pingSpacing("cl_pingSpacing", "milliseconds between ping packets (1st attempt)", 0,
    5, 0, 5000);
Cvar::Range<Cvar::Cvar<int>> cvar_pingSpacingRetry1("cl_pingSpacingRetry1",
    "milliseconds between ping packets for 1st retry or -1 to disable retry", 0, 50, -1, 5000);
Cvar::Range<Cvar::Cvar<int>> cvar_pingSpacingRetry2("cl_pingSpacingRetry2",
    "milliseconds between ping packets for 2nd retry or -1 to disable retry", 0, 125, -1, 5000);
Cvar::Range<Cvar::Cvar<int>> cvar_serverStatusResendTime("cl_serverStatusResendTime",
    "timeout (ms) for serverstatus requests", 0, 750, 100, 9999);

} // namespace Client
