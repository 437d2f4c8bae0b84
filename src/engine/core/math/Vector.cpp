/*
 * Provides vector normalising, distance, rotation and the conversions between directions, axes and
 * pitch/yaw/roll angles. The two conversions to angles share helpers for the general and the
 * vertical case, so both use the same ranges.
 */
#include "engine/core/math/Vector.h"

#include <cmath>

#include "engine/core/detail/MathDetail.h"

using namespace MathDetail;

float VectorNormalize(vec3_t v)
{
    return FastNormalize(v, 3);
}

float VectorDistance(const vec3_t a, const vec3_t b)
{
    const float x = a[0] - b[0];
    const float y = a[1] - b[1];
    const float z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

void PerpendicularVector(vec3_t dst, const vec3_t src)
{
    // The axis of the smallest component is the one least parallel to src; ties keep the lower axis.
    int axis = 0;
    // The strict comparison with 1 passes over the full component of an axis vector: (1, 0, 0)
    // selects axis 1.
    float bound = 1.0f;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(src[i]) < bound) {
            axis = i;
            bound = std::fabs(src[i]);
        }
    }
    vec3_t unit = {0.0f, 0.0f, 0.0f};
    unit[axis] = 1.0f;
    const float along = src[axis]; // src · unit
    // Removing the part along src leaves at least about 0.8 of the unit axis's length for a unit
    // src, so normalising is well conditioned.
    for (int i = 0; i < 3; ++i)
        dst[i] = unit[i] - along * src[i];
    VectorNormalize(dst);
}

void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees)
{
    float s;
    float c;
    SinCosDegrees(degrees, s, c);
    vec3_t cross;
    Cross(dir, point, cross);
    const float along = Dot(dir, point) * (1.0f - c);
    // This is Rodrigues' formula. Turning (1, 0, 0) by 90 degrees around z has c = 0 and s = 1,
    // leaving the cross product (0, 1, 0).
    for (int i = 0; i < 3; ++i)
        dst[i] = point[i] * c + cross[i] * s + dir[i] * along;
}

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up)
{
    float sp, cp, sy, cy, sr, cr;
    SinCosDegrees(angles[kPitch], sp, cp);
    SinCosDegrees(angles[kYaw], sy, cy);
    SinCosDegrees(angles[kRoll], sr, cr);

    forward[0] = cp * cy;
    forward[1] = cp * sy;
    // Positive pitch looks down.
    forward[2] = -sp;
    if (right != nullptr) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    up[0] = cr * sp * cy + sr * sy;
    up[1] = cr * sp * sy - sr * cy;
    up[2] = cr * cp;
}

namespace {

float PositiveDegrees(float degrees) { return degrees < 0.0f ? degrees + 360.0f : degrees; }

// Pitch and yaw of a direction whose x and y are not both zero.
void PitchYaw(const vec3_t v, vec3_t angles)
{
    if (v[0] == 0.0f)
        angles[kYaw] = v[1] > 0.0f ? 90.0f : 270.0f;
    else
        angles[kYaw] = PositiveDegrees(Atan2Degrees(v[1], v[0]));
    const float forward = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // Upward pitches are small negatives and downward ones wrap: (1, 0, 1) gives -45, (1, 0, -1)
    // gives -315. Roll is left for the caller to set.
    angles[kPitch] = -PositiveDegrees(Atan2Degrees(v[2], forward));
}

void StraightUpOrDown(const vec3_t v, vec3_t angles)
{
    // The zero vector also lands here and counts as down.
    angles[kPitch] = v[2] > 0.0f ? -90.0f : -270.0f;
    angles[kYaw] = 0.0f;
    angles[kRoll] = 0.0f;
}

} // namespace

void VectorToAnglesAlt(const vec3_t v, vec3_t angles)
{
    if (v[0] == 0.0f && v[1] == 0.0f) {
        StraightUpOrDown(v, angles);
        return;
    }
    PitchYaw(v, angles);
    angles[kRoll] = 0.0f;
}

void AxisToAngles(const axis_t axis, vec3_t angles)
{
    const float* forward = axis[0];
    if (forward[0] == 0.0f && forward[1] == 0.0f) {
        StraightUpOrDown(forward, angles);
        return;
    }
    PitchYaw(forward, angles);
    // Left and up have z components sin(roll) · cos(pitch) and cos(roll) · cos(pitch). The shared
    // cosine is not negative here, so it drops out of the arctangent.
    angles[kRoll] = PositiveDegrees(Atan2Degrees(axis[1][2], axis[2][2]));
}

int ClampChar(int i)
{
    if (i < -128)
        return -128;
    if (i > 127)
        return 127;
    return i;
}
