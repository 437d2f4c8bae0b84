#pragma once

#include "engine/core/math/MathTypes.h"

// The six frustum planes (left, right, bottom, top, near, far) of a clip matrix m, each facing
// into the frustum with a unit normal, type non-axial and its sign bits.
void R_SetupFrustumFromMatrix(cplane_t frustum[6], const matrix_t m);

// The corners where the far (or near) plane meets the sides: planes (left, top), (right, top),
// (right, bottom), (left, bottom) in that order. Parallel planes give the origin.
void R_CalcFrustumFarCorners(const cplane_t frustum[6], vec3_t corners[4]);
void R_CalcFrustumNearCorners(const cplane_t frustum[6], vec3_t corners[4]);
