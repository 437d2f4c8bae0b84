#pragma once

// The screen passes that close a scene; they read the back end's copies of the scene and
// view. Anti-aliasing runs only for a world view outside portals with r_FXAA and its program,
// and draws the current main framebuffer into the other, which becomes current.
void RB_FXAA();
// The scene into the window's framebuffer: light factor, grading, inverse gamma.
void RB_CameraPostFX();
