#pragma once

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/records/OrientationRecord.h"

// A dynamic light of the scene.
struct sceneLight_t {
    int rlType; // 0 omni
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
    orientationRecord_t orientation; // relative to the view, once per view
};
