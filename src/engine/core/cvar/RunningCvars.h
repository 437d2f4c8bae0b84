#pragma once

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"

// sv_running and cl_running: whether this process runs a server and a client. The application
// registers them read-only at start; the server and the client set them as they start and stop.
inline constexpr LegacyCvarDefault kServerRunningCvar {"sv_running", "0", Cvar::ReadOnly};
inline constexpr LegacyCvarDefault kClientRunningCvar {"cl_running", "0", Cvar::ReadOnly};

// False while the cvar does not exist yet (code run without the application: tools, tests).
[[nodiscard]] bool Com_ServerRunning();
[[nodiscard]] bool Com_ClientRunning();
