#pragma once

#include "engine/core/math/MathTypes.h"

struct interaction_t;
struct sceneLight_t;
struct trRefEntity_t;

// The lights of the back end's view with shadow maps: each light's maps are drawn (six cube
// faces for an omni light, one map for a projective light, one per split of the view for the
// sun), blurred where asked, and its lit interactions are then drawn over the view.
void RB_RenderInteractionsShadowMapped();

// Whether the light has shadow maps to draw and read: it casts shadows and has a map level.
[[nodiscard]] bool RB_LightCastsShadows(const sceneLight_t& light);

// Binds the framebuffer, image, viewport and projection of one side (a cube face or a split)
// of the light's shadow map, the clip map in the clip pass.
void RB_RenderShadowMap(sceneLight_t& light, int side, bool clipPass);

// Back to the main framebuffer and the view's projection for the light's lit batches.
void RB_BeginLightPass(sceneLight_t& light);

// The back end's orientation for drawing the entity into the light's shadow map.
void RB_SetupEntityOrientationForLight(const trRefEntity_t& entity, const sceneLight_t& light);

// The clip-space bounds, through the matrix, of the light's casters (or receivers) from the
// interaction `first` (at `index` in the view's array) on, leaving out those that the
// matrix's frustum culls. Returns how many casters there were, 0 for receivers.
int RB_CalcInteractionBounds(
    const matrix_t matrix, const interaction_t* first, int index, vec3_t bounds[2], bool casters);
