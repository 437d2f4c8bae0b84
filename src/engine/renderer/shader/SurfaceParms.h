#pragma once

// ORs the bits of the surface parameter of this name (letter case ignored) into the work
// shader; false when there is no such parameter.
[[nodiscard]] bool SurfaceParm(const char* name);
