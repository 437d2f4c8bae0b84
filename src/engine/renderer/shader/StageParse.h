#pragma once

struct shaderStage_t;

// Parses one stage block whose "{" was read already; false when the stage is unusable.
[[nodiscard]] bool ParseStage(shaderStage_t* stage, const char** text);

// Gives the stage the normal, height, specular, physical and glow maps that lie beside the
// named image.
void R_FindExtraMaps(shaderStage_t* stage, const char* imageName);
