#pragma once

// The client as the application drives it: its initialisation, its frame, its shut-down,
// leaving a server and the renderer start. The parts that define the frame (ClientFrame.h),
// the disconnect (Connection.h), the renderer start (RendererStart.h) and the subsystems'
// shut-down (session/Subsystems.h) declare them; no part of the client includes this header.
#include "engine/client/records/ClientFrame.h"
#include "engine/client/session/Connection.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/session/Subsystems.h"

// The client part of the engine's initialisation: the console's and the client's cvars, the
// identity keys, the client's commands in their order; cl_running is "1" at its end.
void CL_Init();
// Removes the commands that CL_Init registered (the full shut-down).
void CL_RemoveCommands();
// The graphical console's handlers for the event loop, and what it reaches above its floor:
// the renderer's width and font, the cgame and the redraw. Part of CL_Init.
void CL_ConnectGraphicalConsole();
