#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

// The answers of the renderer's model and decal queries.

// A tag's frame: where it is and how it is turned.
struct orientation_t {
    vec3_t origin;
    axis_t axis;
};
static_assert(sizeof(orientation_t) == 48, "the cgame reads the tag as these bytes");

// A decal piece: its points in the caller's point buffer.
struct markFragment_t {
    int32_t firstPoint;
    int32_t numPoints;
};
