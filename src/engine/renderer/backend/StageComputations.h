#pragma once

#include <cstdint>

struct shaderStage_t;

// The stage's constant colour and alpha into tess.svars.color.
void Tess_ComputeColor(const shaderStage_t& stage);
// One texture matrix per bundle into tess.svars.texMatrices.
void Tess_ComputeTexMatrices(const shaderStage_t& stage);
