#pragma once

// "buildcubemaps": places the cube probes of the loaded world and gives each its cube map,
// "_autoCube<index>".
void R_BuildCubeMaps();
