#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/renderer/RendererExports.h"
#include "engine/sys/GLimp.h"

namespace Cmd {
class Args;
}

// The client as the application drives it: its initialisation, its connection state, its
// renderer, the reliable command queue, and what the application's drop and shut-down need.

// Connection states of the client state record.
inline constexpr int kClientUninitialized = 0;
inline constexpr int kClientDisconnected = 1;
// Above this state the client is connected: commands nobody registered go to its server.
inline constexpr int kClientChallenging = 3;
inline constexpr int kClientActive = 8;

[[nodiscard]] int CL_ConnectionState();
void CL_SetConnectionState(int state);
[[nodiscard]] bool CL_PlayingDemo();

// Appends a command for the server to the ring of reliable commands: leading blanks and
// control characters are skipped, an empty text is ignored; more than 256 commands that the
// server has not acknowledged drop with "Client command overflow".
void CL_QueueReliableCommand(std::string_view text);
// A command that no registry knows: one starting with '-' is ignored; while not connected,
// during a demo, or for an empty word or one starting with '+', "Unknown command" is printed;
// otherwise it goes to the server as a reliable command.
void CL_ForwardUnknownCommand(const Cmd::Args& args);
// The reliable commands not acknowledged yet, oldest first.
[[nodiscard]] std::vector<std::string> CL_PendingReliableCommands();

// Resets the client's records.
void CL_ClearState();
void CL_ClearReliableCommands();

// The client part of the engine's initialisation: the console's and the client's cvars, the
// identity keys, the client's commands in their order; cl_running is "1" at its end.
void CL_Init();
// Removes the commands that CL_Init registered (the full shut-down).
void CL_RemoveCommands();
// The console part: the console cvars in their order.
void Con_Init();

// Leaves the current server, clears the packages and loads the base set again; with the
// flag set also sets sv_cheats to "1".
void CL_Disconnect(bool showMainMenu);
// Stops the sounds, downloads, the cgame module and the renderer, and clears the hunk.
void CL_ShutdownSubsystems();
void CL_ShutdownCGameVM();
void CL_SendDisconnect();
// Starts whatever of the renderer, audio and the cgame menu is not running, and nothing
// while cl_running is 0. The renderer: its import table filled, its export table taken, its
// registration begun into the client's GL configuration records, then the client's own
// shaders and console font (RendererStart.h). A renderer that does not start is fatal:
// "Couldn't load a renderer."
void CL_StartRenderer();
// Shuts the renderer down through its table, with or without the window, and forgets the
// table; the window takes every font with it, a kept one only the console font. Nothing
// happens while no renderer runs.
void CL_ShutdownRenderer(bool destroyWindow);
[[nodiscard]] bool CL_RendererStarted();
// The renderer's table: all null while no renderer runs.
[[nodiscard]] const refexport_t& CL_Renderer();
// The same for a request of the cgame, which may come while no renderer runs: that drops
// "CGame renderer request while no renderer runs" instead of calling a null entry.
[[nodiscard]] const refexport_t& CL_RendererForCGame();
// The client's copies of the GL configuration records.
[[nodiscard]] const glconfig_t& CL_GLConfig();
[[nodiscard]] const glconfig2_t& CL_GLConfig2();

// One client frame of msec milliseconds: clocks, time-out, packets, handshake resends, the
// cgame time, the redraw, audio and the console, in that order.
void CL_Frame(int msec);
// Milliseconds the renderer's front end and back end took in the last frame.
[[nodiscard]] int CL_RendererFrontEndTime();
[[nodiscard]] int CL_RendererBackEndTime();
