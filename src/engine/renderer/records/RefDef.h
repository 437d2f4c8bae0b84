#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

// The client's view description, as the cgame sends it.
struct refdef_t {
    int x, y, width, height; // viewport in window pixels, y from the top
    float fovX, fovY; // degrees
    vec3_t viewOrigin;
    axis_t viewAxis; // forward, left, up
    vec3_t motionBlurVector;
    int timeMs;
    int viewFlags; // 0x1 no world, 0x8 sky box, 0x80 cube-probe face
    uint8_t areaMask[32]; // bit n set: area n hidden
    vec4_t colorGradingWeights;
};
static_assert(sizeof(refdef_t) == 140, "the cgame sends the view as these bytes");
