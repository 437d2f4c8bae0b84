#pragma once

#include "engine/core/math/MathTypes.h"

// A fog volume of the world. Entry 0 of the world's fog list stands for "no fog".
struct fogVolume_t {
    int brushNumber; // -1: the fog fills the whole world
    vec3_t bounds[2]; // mins, maxs
    float color[4]; // the shader's fog colour, alpha 1
    float tcScale; // 0.125 / max(1, depthForOpaque)
    struct {
        float fogColor[3];
        float fogDistanceToOpaque;
    } fogParms;
    bool hasSurface;
    float surface[4]; // the visible side's plane facing out of the fog
};
