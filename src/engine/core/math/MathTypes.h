#pragma once

#include <cstdint>

// The value types of the math helpers. They are plain float arrays so that renderer, collision
// and network records can embed them and hand them to GL and to the game modules unchanged.

using vec_t = float;
using vec2_t = vec_t[2];
using vec3_t = vec_t[3];
using vec4_t = vec_t[4];
using quat_t = vec_t[4];   // x, y, z, w: the vector part first
using matrix_t = vec_t[16]; // column-major: row r, column c at c * 4 + r; translation at 12..14
using axis_t = vec3_t[3];  // forward, left, up

// Angle indices: pitch, yaw, roll, in degrees.
constexpr int kPitch = 0;
constexpr int kYaw = 1;
constexpr int kRoll = 2;

// A bare plane is a vec4_t: the normal, then the distance (normal · p = distance on the plane).
// The plane record of the collision model and the renderer adds the type and the sign bits
// (bit i set when normal[i] < 0), which let box tests pick the near and far corners quickly.
struct cplane_t {
    vec3_t normal;
    float dist;
    std::uint8_t type;
    std::uint8_t signbits;
    std::uint8_t pad[2];
};
