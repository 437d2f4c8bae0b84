#pragma once

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/records/OrientationRecord.h"

// A dynamic light of the scene.
struct sceneLight_t {
    vec3_t origin;
    quat_t rotation; // identity 0, 0, 0, 1
    orientationRecord_t orientation; // relative to the view, once per view
};
