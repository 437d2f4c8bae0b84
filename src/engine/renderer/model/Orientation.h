#pragma once

#include "engine/core/math/MathTypes.h"

// A tag's place on an entity, as the client asks for it.
struct orientation_t {
    vec3_t origin;
    axis_t axis;
};
