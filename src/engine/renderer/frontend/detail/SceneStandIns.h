#pragma once

// FIXME: stand in for the cube-probe builder until it exists.

// "buildcubemaps".
void R_BuildCubeMaps();
