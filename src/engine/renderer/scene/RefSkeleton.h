#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

inline constexpr int kMaxSkeletonBones = 256;

// A bone's pose: rotation, translation, uniform scale.
struct alignas(16) transform_t {
    quat_t rotation;
    vec3_t translation;
    float scale;
};

struct refBone_t {
    int16_t parentIndex; // -1 for a root
    transform_t t;
};
static_assert(sizeof(refBone_t) == 48, "bones travel to and from the cgame as these bytes");

// A pose of a skeletal model, built by the renderer for the client and handed back inside
// the entities it poses.
struct refSkeleton_t {
    int32_t type; // 1: every bone relative to its parent
    uint16_t numBones;
    vec3_t bounds[2]; // mins, maxs
    float scale; // applied to bone translations
    refBone_t bones[kMaxSkeletonBones];
};
