/*
 * Gives access to sv_maxclients; calling it can change the value returned.
 */
#include "engine/server/records/MaxClients.h"

LegacyCvar& SV_MaxClientsCvar()
{
    return *Cvar_Get(kMaxClientsCvar.name, kMaxClientsCvar.value, 0);
}
