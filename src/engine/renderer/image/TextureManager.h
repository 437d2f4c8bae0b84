#pragma once

#include <cstdint>
#include <vector>

struct Texture;

// The textures whose bindless handles were made resident, in the order they first were. A
// texture stays listed after its handle was evicted and can be made resident again.
class TextureManager {
public:
    // Makes the texture's handle resident, generating it first when it has none, and returns
    // it. When the driver refuses, handles are made non-resident from the newest listed
    // towards the oldest until it accepts; with none left the call drops.
    uint64_t MakeResident(Texture& texture);

    // Renderer shut-down, before the textures are deleted: every resident handle made
    // non-resident, the list emptied and the unit cache forgotten.
    void Shutdown();

private:
    std::vector<Texture*> m_textures;
};

extern TextureManager textureManager;
