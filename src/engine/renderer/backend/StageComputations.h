#pragma once

#include "engine/core/math/MathTypes.h"
// The stage iterators evaluate stage conditions with the same expression evaluator.
#include "engine/renderer/shader/ExpressionEval.h"

struct shaderStage_t;
struct shaderWave_t;
struct stageBundle_t;

// What a stage iterator works out before a stage renderer draws the batch. The material
// system calls the same functions, so each reads only the stage, the expression inputs
// (entity, light, the view's time) and the waveform and noise tables.

// The stage's constant colour and alpha into tess.svars.color.
void Tess_ComputeColor(const shaderStage_t& stage);
// One texture matrix per bundle into tess.svars.texMatrices.
void Tess_ComputeTexMatrices(const shaderStage_t& stage);
// The bundle's texture modifiers, in list order, as one matrix.
void Tess_ComputeTexMatrix(const stageBundle_t& bundle, matrix_t matrix);
// The waveform's value at the view's time, from its function's table.
[[nodiscard]] float Tess_EvalWaveForm(const shaderWave_t& wave);
// The scale the normal map's components are multiplied by.
void Tess_ComputeNormalScale(const shaderStage_t& stage, vec3_t out);

// Rebuilds the batch's quads on the CPU to face the viewer; the mode is the shader's
// (1 autosprite, 2 autosprite2).
void Tess_AutospriteDeform(int autoSpriteMode);
