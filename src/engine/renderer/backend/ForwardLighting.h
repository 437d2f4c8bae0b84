#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

struct interaction_t;
struct sceneLight_t;
struct shaderStage_t;
struct trRefEntity_t;

// The back end's current light: the one the interaction passes draw, set up for the entity
// whose surfaces they draw.
struct currentLight_t {
    sceneLight_t* light = nullptr;
    vec3_t origin {}; // in the entity's space
    // Entity space to attenuation space; final: with the light stage's texture matrix.
    matrix_t attenuationMatrix {};
    matrix_t finalAttenuationMatrix {};
};
[[nodiscard]] currentLight_t& RB_CurrentLight();

// No light is current: what is drawn next sees no light's colour.
void RB_ClearCurrentLight();

// Makes the light current for the entity drawn now (backEnd.orientation is its frame): its
// origin in that frame and the matrix from there to the light's attenuation images.
void RB_SetupLightForEntity(sceneLight_t& light, const trRefEntity_t& entity);

// Draws the lit surfaces of the view's lights once more per light, with the lighting
// iterator; the path taken when shadow mapping is off.
void RB_RenderInteractions();

// What the lighting iterator draws a batch with for the current light:
// the blend, which adds the light (or takes it away for an inverted light);
[[nodiscard]] uint32_t RB_LightingStateBits();
// the light stage's colour into tess.svars and the light's final attenuation matrix;
void RB_ComputeFinalAttenuation(const shaderStage_t& lightStage);
// the pass of the light's kind for a surface stage lit through a light stage. Light stages
// without an image draw nothing.
void Render_forwardLighting(shaderStage_t& stage, shaderStage_t& lightStage);
