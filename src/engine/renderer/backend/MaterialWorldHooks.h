#pragma once

// Points the material system at the tessellator, through which it reaches the world
// surfaces' buffers, draws and vertices while it generates the world's materials.
void R_InstallMaterialWorldHooks();
