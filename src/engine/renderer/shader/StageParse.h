#pragma once

struct shaderStage_t;

// Parses one stage block whose "{" was read already into the work stage; false when the
// stage is unusable (the shader then becomes a default shader). Drops the load at a fifth
// texture modifier.
[[nodiscard]] bool ParseStage(shaderStage_t* stage, const char** text);
