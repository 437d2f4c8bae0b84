#pragma once

#include "engine/core/math/MathTypes.h"

// Tangent and binormal of a triangle from its positions and texture coordinates (s, t); each
// normalised unless zero. Only the sign of the texture-space determinant is used: a mirrored
// mapping flips both.
void R_CalcTangentSpace(vec3_t tangent, vec3_t binormal, const vec3_t p0, const vec3_t p1, const vec3_t p2,
    const vec2_t st0, const vec2_t st1, const vec2_t st2);

// (p2 - p0) × (p1 - p0), normalised unless zero.
void R_CalcNormalForTriangle(vec3_t normal, const vec3_t p0, const vec3_t p1, const vec3_t p2);

// v scaled by the fast reciprocal square root of its squared length. No test for zero: a zero
// vector becomes non-finite.
void VectorNormalizeFast(vec3_t v);

// A plane record scaled to a unit normal; a zero normal keeps the distance.
void UnitizePlane(cplane_t& plane);
