#pragma once

#include "engine/core/math/MathTypes.h"

// Vector and angle helpers. Normalising uses the fast reciprocal square root (about 1e-7
// relative); distances use the exact square root. None of them allocates or fails.

// Normalises v in place and returns its former length; a zero vector stays zero and gives 0.
float VectorNormalize(vec3_t v);

[[nodiscard]] float VectorDistance(const vec3_t a, const vec3_t b);

// A unit vector perpendicular to the unit vector src.
void PerpendicularVector(vec3_t dst, const vec3_t src);

// Rotates point by degrees around the unit vector dir (right-handed).
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);

// The forward, right and up vectors of pitch/yaw/roll angles. right may be null.
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);

// Angles (pitch, yaw, 0) that look along v; pitch lies in (-360, 0], yaw in [0, 360).
void VectorToAnglesAlt(const vec3_t v, vec3_t angles);

// Angles of an axis (forward, left, up), the roll taken from the left and up vectors.
void AxisToAngles(const axis_t axis, vec3_t angles);

// Clamps to the range of a signed byte, as movement values are stored.
[[nodiscard]] int ClampChar(int i);
