/*
 * Reads both flags by number: any non-zero value means running.
 */
#include "engine/core/cvar/RunningCvars.h"

bool Com_ServerRunning()
{
    return Cvar_VariableValue(kServerRunningCvar.name) != 0.0f;
}

bool Com_ClientRunning()
{
    return Cvar_VariableValue(kClientRunningCvar.name) != 0.0f;
}
