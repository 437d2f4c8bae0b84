#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/records/OrientationRecord.h"

struct interaction_t;
struct shader_t;

// The sun's shadow maps: the view and up to four splits.
inline constexpr int kLightShadowSplitMaps = 5;

// A dynamic light of the scene.
struct sceneLight_t {
    int rlType; // 0 omni, 1 projective, 2 directional
    int attenuationShader; // 0 the default light shader
    vec3_t origin;
    quat_t rotation; // identity 0, 0, 0, 1
    vec3_t center;
    vec3_t color;
    float scale; // the intensity, negative for an inverted light
    float radius;
    bool shadowless;
    bool inverted;
    bool additive;
    // The scene entities the light is restricted to, by index from the scene's first; -1
    // both when it lights every entity.
    int entityRangeFirst;
    int entityRangeLast;
    // A projective light's volume in light space; zero for lights added by the client.
    vec3_t frustumTarget, frustumRight, frustumUp, falloffStart, falloffEnd;

    // Prepared once per view for the back end.
    orientationRecord_t orientation; // relative to the view
    vec3_t direction; // unit, directional lights
    vec3_t transformedOrigin; // world space
    matrix_t lightViewMatrix; // the inverse of the light's transform
    matrix_t attenuationTransform; // light space to attenuation space
    float falloffLength;
    cplane_t frustumPlanes[6]; // world space, facing in
    vec3_t localBounds[2];
    vec3_t worldBounds[2];
    float boundingRadius;
    std::int32_t scissorX0, scissorY0, scissorX1, scissorY1; // window pixels
    std::int32_t shadowLod; // 1 to 4 (0 only for lights that are not omni); 255 no shadow map
    // Written by the back end's shadow pass, one per sun split: clip space of the split's map
    // (projection times view), and the same biased into its texture space.
    matrix_t shadowLightSpace[kLightShadowSplitMaps];
    matrix_t shadowMatrices[kLightShadowSplitMaps];
    shader_t* lightShader;
    interaction_t* interactionHead;
    interaction_t* interactionTail;
    std::uint16_t interactionCount, shadowOnlyCount, lightOnlyCount;
    // The array wrapped while this light appended: its list is not sorted.
    bool interactionsUnsorted;
};

// shadowLod of a light without a shadow map.
inline constexpr std::int32_t kNoShadowLod = 255;
