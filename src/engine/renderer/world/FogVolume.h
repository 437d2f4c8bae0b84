#pragma once

#include "engine/core/math/MathTypes.h"

// A fog volume of the world. Entry 0 of the world's fog list stands for "no fog".
struct fogVolume_t {
    vec3_t bounds[2]; // mins, maxs
};
