#pragma once

#include <cstdint>
#include <vector>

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

    // A sky batch with no geometry of its own is drawn all the same while set.
    bool skyPending = false;

    // One draw of the world command buffer, with the textures bound since the last one.
    struct DrawCommand {
        uint32_t materialID;
        uint32_t materialPackID;
        uint32_t bufferOffset;
        uint32_t count;
        uint32_t firstIndex;
    };
    void AddDrawCommand(
        uint32_t materialID, uint32_t materialPackID, uint32_t bufferOffset, uint32_t count, uint32_t firstIndex);
    std::vector<DrawCommand> drawCommands;

    // The culling work for the coming frame, once per scene, before the screen passes.
    void RunGpuCulling();
};

extern MaterialSystem materialSystem;
