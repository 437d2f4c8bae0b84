#pragma once

#include "engine/core/math/MathTypes.h"

// 4 × 4 matrix helpers, column-major (row r, column c at index c * 4 + r), points transformed as
// M × (x, y, z, 1). Angles are in degrees. Output arguments may not alias inputs unless noted.

void MatrixIdentity(matrix_t m);
void MatrixCopy(const matrix_t in, matrix_t out);

// True when all 16 pairs are equal; a pair holding a NaN counts as equal.
[[nodiscard]] bool MatrixCompare(const matrix_t a, const matrix_t b);

// out = a × b; out may be a or b.
void MatrixMultiply(const matrix_t a, const matrix_t b, matrix_t out);
// m = m × b.
void MatrixMultiply2(matrix_t m, const matrix_t b);

// m = m × scale, m × translation, m × rotation about z.
void MatrixScale(matrix_t m, float x, float y, float z);
void MatrixTranslate(matrix_t m, float x, float y, float z);
void MatrixRotateZ(matrix_t m, float degrees);

// Rotation of pitch/yaw/roll: columns forward, left (the negated right of AngleVectors) and up.
void MatrixFromAngles(matrix_t m, float pitch, float yaw, float roll);
// Rotation of a unit quaternion.
void MatrixFromQuat(matrix_t m, const quat_t q);
// Columns a, b, c and the translation origin.
void MatrixFromVectors(matrix_t m, const vec3_t a, const vec3_t b, const vec3_t c, const vec3_t origin);

// Inverse of a rotation with translation (the 3 × 3 part must be orthonormal).
void MatrixAffineInverse(const matrix_t in, matrix_t out);
// General inverse in place by the adjugate; returns 0. A singular matrix gives non-finite values.
int MatrixInverse(matrix_t m);

void MatrixTransform4(const matrix_t m, const vec4_t in, vec4_t out);
void MatrixTransformPoint(const matrix_t m, const vec3_t in, vec3_t out);
void MatrixTransformNormal(const matrix_t m, const vec3_t in, vec3_t out);
// A plane (normal, distance) carried by m: the normal rotated, the distance moved by the translation.
void MatrixTransformNormalPlane(const matrix_t m, const vec4_t in, vec4_t out);
// The axis-aligned bounds of the box (mins, maxs) transformed by m.
void MatrixTransformBounds(const matrix_t m, const vec3_t mins, const vec3_t maxs, vec3_t outMins, vec3_t outMaxs);

// Depth 0 at -near to 1 at -far.
void MatrixOrthogonalProjection(matrix_t m, float left, float right, float bottom, float top, float near, float far);
// Depth -1 at -near to 1 at -far.
void MatrixOrthogonalProjectionAlt(matrix_t m, float left, float right, float bottom, float top, float near, float far);
// Fields of view in degrees; depth 0 at -near to 1 at -far.
void MatrixPerspectiveProjection(matrix_t m, float fovX, float fovY, float near, float far);
// A right-handed view matrix looking from eye along dir.
void MatrixLookAtRH(matrix_t m, const vec3_t eye, const vec3_t dir, const vec3_t up);
