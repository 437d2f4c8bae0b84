#pragma once

// FIXME: stand in for the world and scene code until it exists: what the renderer's start
// and frames call of it.

// The front end moves to the other frame record when the render thread runs, and the
// frame's scene counts start again.
void R_ToggleSceneBuffers();
