#pragma once

// Set once by the client's initialisation, after "updatescreen" registers: no frame is
// drawn before.
extern bool screenInitialized;

// One complete frame: the renderer frame with the cgame's drawing inside. Nothing is drawn
// while no cgame or no renderer runs, and a redraw started from within the cgame's drawing
// returns at once. Outside a game a window wider than 4:3 is cleared to black first, so the
// cgame's 4:3 screens stand between black bars. A connection state outside 1..8 is fatal:
// "SCR_DrawScreenField: bad cls.state".
void SCR_RedrawScreen();

// Milliseconds the renderer's front end and back end took in the last frame.
[[nodiscard]] int CL_RendererFrontEndTime();
[[nodiscard]] int CL_RendererBackEndTime();
