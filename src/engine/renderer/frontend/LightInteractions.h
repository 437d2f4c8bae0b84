#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

struct bspTreeNode_t;
struct interaction_t;
struct sceneLight_t;
struct shader_t;

// The lights of a view, prepared for the back end: each light's frame, volume, scissor, shadow
// level of detail and attenuation shader, and the interactions that pair it with the surfaces
// it lights or whose shadows it casts. Each light's interactions lie one after another in the
// frame's array, linked in order.

// Step 11 of a view: every light of the scene, in order. With the tiled renderer only inverted
// lights come here; the others are counted for the tiled pass, a directional one given its
// direction. A light type above 2 drops "R_SetupLightView: Bad rlType", a negative one
// "R_SetupLightProjection: Bad rlType", an entity's reType outside 0..2 "R_AddEntityInteractions:
// Bad reType" and a model type above 4 "R_AddEntityInteractions: Bad modeltype". A view seen inside another prepares copies of the
// lights of its own, so that its parent's stay as the parent's passes read them.
void R_BuildLightInteractions();

// Appends one interaction of the current entity to the light's list. Nothing for a null or sky
// shader, or one that neither takes light nor casts shadows. A frame holds 524288
// interactions (and a light 65535): past that nothing is appended, counted and said once a
// frame. Returns whether it was added.
[[nodiscard]] bool R_AppendInteraction(sceneLight_t& light, int* surface, shader_t* shader, std::uint8_t cubeSides, int type);

// The sides of the omni light's cube shadow map (bit n for side n) whose view the box reaches.
[[nodiscard]] std::uint8_t R_LightCubeSidesForBox(const sceneLight_t& light, const vec3_t bounds[2]);

// 0 inside, 1 clipped, 2 outside the light's frustum planes; the second answers 1 while
// r_nocull is on.
[[nodiscard]] int R_CullBoxToLight(const sceneLight_t& light, const vec3_t bounds[2]);
[[nodiscard]] int R_CullBoxToLightUnlessDisabled(const sceneLight_t& light, const vec3_t bounds[2]);

// Grow the light's scissor by a world-space edge, as r_lightScissors says (1: the part in
// front of the near plane; 2: that part, then clipped to each side plane in turn, each clip's
// ends added; 0: nothing), or by a point in front of the viewer.
void R_GrowLightScissorByEdge(sceneLight_t& light, const vec3_t a, const vec3_t b);
void R_GrowLightScissorByPoint(sceneLight_t& light, const vec3_t point);

// The world walk for one light: from the node down, the leaves its world bounds reach, with
// the interaction bits left after the view's visibility and frustum (the plane bits still to
// test) took theirs.
void R_WalkLightWorldNodes(bspTreeNode_t* node, sceneLight_t& light, int planeBits, int type);

// Negative when a comes before b: lower shader position first, then the world before other
// entities, then lower entity address; 0 when they tie.
[[nodiscard]] int R_CompareInteractions(const interaction_t& a, const interaction_t& b);

// For the back end: the first interaction of the executing view's next light after the one of
// the given interaction, or its first light's for null; null when no light is left.
[[nodiscard]] interaction_t* RB_NextLightInteraction(const interaction_t* interaction);
