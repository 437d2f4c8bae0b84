#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/records/Transform.h"

inline constexpr int kMaxBones = 256;

// Every bone's transform is relative to its parent's.
inline constexpr int kSkeletonRelative = 1;
// Every bone's transform is the whole pose, from the model's origin.
inline constexpr int kSkeletonAbsolute = 2;

struct refBone_t {
    int16_t parentIndex; // -1 for a root
    transform_t t;
};
static_assert(sizeof(refBone_t) == 48, "bones travel to and from the cgame as these bytes");

// A pose that the client builds through the renderer and hands back inside an entity; its
// bone count comes from the game module and is checked before bones are read.
struct refSkeleton_t {
    int type;
    uint16_t numBones;
    vec3_t bounds[2]; // mins, maxs
    float scale; // set by the client; tags multiply bone translations by it
    alignas(16) refBone_t bones[kMaxBones];
};
