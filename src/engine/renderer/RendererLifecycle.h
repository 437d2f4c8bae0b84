#pragma once

struct glconfig_t;
struct glconfig2_t;

// The renderer's life cycle as the client drives it through the export table.

// Starts the whole renderer and hands both GL configuration records to the caller. False
// when the GL start failed; nothing is copied and the renderer stays unregistered then.
[[nodiscard]] bool RE_BeginRegistration(glconfig_t* config, glconfig2_t* config2);
// Ends a registration pass: with r_lazyShaders 1 the queued GLSL programs are built.
void RE_EndRegistration();
// Tears the renderer down; with destroyWindow also the GLSL programs, the input, the render
// thread, the context, the window and SDL's video. Safe on a renderer that never started,
// and a second call changes nothing.
void RE_Shutdown(bool destroyWindow);

// "listModes": one "Mode %-2d: %s" line per row of the mode table.
void R_ListModesCmd();
// "glsl_restart": the GLSL programs stopped and started again, and the shaders' deform
// programs looked up afresh.
void GLSL_RestartCmd();
