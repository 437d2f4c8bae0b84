#pragma once

#include <cstdint>

#include "engine/renderer/view/SurfaceType.h"

struct shader_t;

// One surface of the world, as loaded from the surface lump.
struct worldSurface_t {
    int viewCount; // the last view that reached it; -1 after loading
    int lightCount; // the last light that reached it
    int lightBits; // the interaction bits that light gave it
    shader_t* shader;
    std::int16_t lightmapNum; // -1 none
    std::int16_t fogIndex; // 0 no fog
    SurfaceType* data; // the payload, which starts with its kind
};
