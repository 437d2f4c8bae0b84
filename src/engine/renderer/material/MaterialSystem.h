#pragma once

#include <cstdint>

// FIXME: holds only what shader finishing keeps up to date until the material system's world
// materials and buffers exist.
class MaterialSystem {
public:
    // Set once the world's materials were built; later shaders no longer widen maxStages.
    bool generatedWorldCommandBuffer = false;
    // The largest stage count of any finished shader, each rounded up to a multiple of 4.
    uint8_t maxStages = 0;
    // The recording flag and each recorded draw's textures are drawCommandTextures
    // (records/DrawCommandTextures.h): texture binding fills them and cannot see this class.
};

extern MaterialSystem materialSystem;
