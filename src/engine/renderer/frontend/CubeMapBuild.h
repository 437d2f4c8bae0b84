#pragma once

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/records/RefDef.h"

// "buildcubemaps": places the cube probes of the loaded world and gives each its cube map,
// "_autoCube<index>".
void R_BuildCubeMaps();

// The view of a probe's face (0 to 5: +x, -x, +y, -y, +z, -z) as the command renders it: size
// by size, 90 degrees each way, the face's axes, flagged as a cube-probe face.
[[nodiscard]] refdef_t R_CubeProbeFaceView(const vec3_t origin, int face, int size);
