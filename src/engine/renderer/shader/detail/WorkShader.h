#pragma once

#include <cstdint>

#include "engine/core/string/CString.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"

// The one record a shader is parsed into before FinishShader copies it to the hunk. Its
// contents are valid only between the reset of a lookup and MakeShaderPermanent.
struct WorkShader {
    shader_t shader;
    shaderStage_t stages[kMaxShaderStages];
    // Bundle 0's modifiers of stage i while parsing.
    texMod_t texMods[kMaxShaderStages][kMaxTexMods];
    int numStages = 0;
    // The image an implicit-map keyword names; "-" stands for the shader name.
    char implicitMap[MAX_QPATH] {};
    uint32_t implicitStateBits = 0;
    bool implicitCullTwoSided = false;
};

[[nodiscard]] WorkShader& R_WorkShader();

// Zeroes every work stage and gives each its normal scale of 1, 1, 1.
void R_ClearShaderStages();

// Moves the enabled work stages, in order, to the front and counts them; a moved stage's old
// slot is disabled.
void R_CompactShaderStages();

// The permanent copy of the work record, or the default shader when the table is full.
[[nodiscard]] shader_t* MakeShaderPermanent();
