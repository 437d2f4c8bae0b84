#pragma once

#include "engine/renderer/RendererExports.h"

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
