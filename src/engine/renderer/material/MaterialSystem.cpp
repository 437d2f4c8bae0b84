#include "engine/renderer/material/MaterialSystem.h"

#include "engine/renderer/material/GLBuffer.h"
#include "engine/renderer/records/DrawCommandTextures.h"

MaterialSystem materialSystem;

DrawCommandTextures drawCommandTextures;
// FIXME: only recorded until the world's command buffer exists to take the draws.
void MaterialSystem::AddDrawCommand(
    uint32_t materialID, uint32_t materialPackID, uint32_t bufferOffset, uint32_t count, uint32_t firstIndex)
{
    drawCommands.push_back({materialID, materialPackID, bufferOffset, count, firstIndex});
    // The next draw collects its own textures.
    drawCommandTextures.count = 0;
}

void MaterialSystem::Reset()
{
    for (GLBuffer* buffer : MaterialBuffers())
        buffer->Reset();
    auto offScreen = portalOffScreen;
    const MaterialWorldHooks hooks = worldHooks;
    *this = MaterialSystem();
    portalOffScreen = offScreen;
    worldHooks = hooks;
}
