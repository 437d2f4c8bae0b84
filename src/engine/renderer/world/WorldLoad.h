#pragma once

#include <cstddef>
#include <cstdint>

struct shader_t;
struct cplane_t;

// Loads the world map of the path from the packages, once per renderer start. Every failure
// drops and leaves the renderer without a world.
void RE_LoadWorldMap(const char* name);

// Visibility rows (length bytes) that the next load uses instead of the file's; the caller
// keeps them alive and passes null when they go away.
void RE_SetWorldVisData(const std::uint8_t* rows, std::size_t length);

// The shader of a shader record of the world being loaded; drops for an index out of range.
[[nodiscard]] shader_t* ShaderForShaderNum(int shaderNum);

// The lighting and deluxe modes and the map light scale for the loaded world's light data
// and the settings the renderer started with.
void R_SetWorldLightingModes();

// The type (axis 0 to 2, 3 any other, 4 a zero normal) and sign bits of a plane from its normal.
void R_SetWorldPlaneType(cplane_t& plane);
