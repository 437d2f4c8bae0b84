#pragma once

#include "engine/renderer/RendererExports.h"
#include "engine/sys/GLimp.h"

// Starts whatever of the renderer, audio and the cgame menu is not running, and nothing
// while cl_running is 0. The renderer: its import table filled, its export table taken, its
// registration begun into the client's GL configuration records, then the client's own
// shaders and console font. A renderer that does not start is fatal: "Couldn't load a
// renderer."
void CL_StartRenderer();
// Shuts the renderer down through its table, with or without the window, and forgets the
// table; the window takes every font with it, a kept one only the console font. Nothing
// happens while no renderer runs. The next start starts the audio again too.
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

// What the client draws with itself, registered by each renderer start: the bitmap font, the
// plain white and the console background, and the TrueType console font when one loaded.
struct ClientDrawResources {
    qhandle_t charSetShader = 0;
    qhandle_t whiteShader = 0;
    qhandle_t consoleShader = 0;
    bool useLegacyConsoleFont = true;
    fontInfo_t* consoleFont = nullptr;
};

[[nodiscard]] const ClientDrawResources& CL_DrawResources();
// Whether the audio start was attempted since the last restart, whatever its result.
[[nodiscard]] bool CL_SoundStarted();

// The console font's point size: the size as given, or with scaling on, grown with the
// window's smaller side (16 at 1080 pixels, 10 at 720, 0 under 90).
[[nodiscard]] int CL_ConsoleFontPointSize(int size, bool scaling, int vidWidth, int vidHeight);

// "vid_restart": the cgame, the fonts, the renderer with its window and the hunk go, then
// everything starts again; a client with a map loaded gets its cgame back for that map. The
// connection stays.
void CL_VidRestartCmd();
// "snd_restart": the audio system starts again, then all of "vid_restart".
void CL_SndRestartCmd();
