#pragma once

#include <cstdint>
#include <string>

struct shaderStage_t;

// The words of the rest of the current line joined by single blanks; false, after a
// warning, when the line holds none.
[[nodiscard]] bool ParseMapLine(const char** text, std::string* line);

// Loads the map named by the text as map kind kind (a stage type) into the bundle: a
// built-in image for its aliases, nothing for "$lightmap" (the stage becomes a light-map
// stage) or for a kind whose feature is off. False, after a warning, when it is not found.
[[nodiscard]] bool LoadMap(shaderStage_t* stage, const char* name, int kind, int bundle);

// With DarkPlaces material compatibility, gives the stage the normal, height, specular and
// glow maps that lie beside the named colour map.
void R_FindExtraMaps(shaderStage_t* stage, const char* imageName);

// Gives the stage the per-axis normal-map signs when none were given.
void R_DefaultNormalFormat(shaderStage_t* stage, int8_t x, int8_t y, int8_t z);

// What a normal map named by "normalMap" or its older standalone form starts from: the
// sharper image options of r_highQualityNormalMapping and the signs (+1, -1, +1) when none
// were given.
void R_NormalMapDefaults(shaderStage_t* stage);
