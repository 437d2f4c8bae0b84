#pragma once

struct shaderStage_t;

// Disables a stage of a kind that may not stand alone, and one that needs an image but has
// none (colour stages show the default image instead), each with a warning naming the
// shader.
void R_ValidateStage(shaderStage_t* stage);
