#pragma once

#include "engine/core/math/MathTypes.h"

// A frame of reference as the front end sees it from the current view: one for the viewer,
// one for the world and one for the entity or light being handled. Eye space follows the GL
// convention (forward to -Z, left to -X, up to +Y).
struct orientationRecord_t {
    vec3_t origin;
    axis_t axis; // forward, left, up; not unit vectors for a scaled entity
    vec3_t viewOrigin; // the viewer's position in this frame
    matrix_t transformMatrix; // local to world
    matrix_t viewMatrix; // world to local (the inverse of the transform)
    matrix_t modelViewMatrix; // local to eye
};
