/*
 * Declares the cvars that pace pings and time out requests, so that browser code reads them
 * directly instead of looking them up by name.
 */
#pragma once

#include <string>

#include "engine/core/cvar/Cvar.h"

// The settings of the server browser.
namespace Client {

extern Cvar::Cvar<std::string> cvar_gameName;
extern Cvar::Range<Cvar::Cvar<int>> cvar_maxPing;
extern Cvar::Range<Cvar::Cvar<int>> cvar_pingSpacing;
extern Cvar::Range<Cvar::Cvar<int>> cvar_pingSpacingRetry1;
extern Cvar::Range<Cvar::Cvar<int>> cvar_pingSpacingRetry2;
extern Cvar::Range<Cvar::Cvar<int>> cvar_serverStatusResendTime;

} // namespace Client
