#pragma once

// One complete frame: the renderer frame with the cgame's drawing inside. Nothing is drawn
// while no cgame runs, and a redraw started from within the cgame's drawing returns at once.
// A connection state outside 1..8 is fatal: "SCR_DrawScreenField: bad cls.state".
void SCR_RedrawScreen();

// Milliseconds the renderer's front end and back end took in the last frame.
[[nodiscard]] int CL_RendererFrontEndTime();
[[nodiscard]] int CL_RendererBackEndTime();
