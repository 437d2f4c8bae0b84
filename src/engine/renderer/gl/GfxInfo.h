#pragma once

// The "gfxinfo" command: what the OpenGL start found of the driver, the context and its
// capabilities. Its arguments are ignored.
void R_GfxInfoCmd();
