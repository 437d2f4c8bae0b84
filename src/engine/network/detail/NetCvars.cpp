/*
 * Defines net_qport and three accessors, each of which fetches its cvar through Cvar_Get on the
 * first call and afterwards returns the same view from a function-local static pointer.
 */
#include "engine/network/detail/NetCvars.h"
#include "engine/core/cvar/RunningCvars.h"

Cvar::Cvar<int> net_qport("net_qport", "random 16-bit value used to uniquely identify clients behind NAT", 0, -1);

namespace Net::detail {

const LegacyCvar& ShowPackets()
{
    static const LegacyCvar* view = Cvar_Get("showpackets", "0", Cvar::Temporary);
    return *view;
}

const LegacyCvar& ShowDrop()
{
    static const LegacyCvar* view = Cvar_Get("showdrop", "0", Cvar::Temporary);
    return *view;
}

const LegacyCvar& ServerRunning()
{
    static const LegacyCvar* view = Cvar_Get(kServerRunningCvar.name, kServerRunningCvar.value, 0);
    return *view;
}

} // namespace Net::detail
