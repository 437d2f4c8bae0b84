#pragma once

#include "engine/core/math/MathTypes.h"

// Quaternion helpers; q is x, y, z, w.

// Normalises q over its four components and returns its former length (0 for a zero q).
float QuatNormalize(quat_t q);

// Rotates in by the unit quaternion q.
void QuatTransformVector(const quat_t q, const vec3_t in, vec3_t out);

// The rotation of MatrixFromAngles as a unit quaternion.
void QuatFromAngles(quat_t q, float pitch, float yaw, float roll);

// The rotated axes: axis[i] is column i of MatrixFromQuat(q).
void QuatToAxis(const quat_t q, axis_t axis);
