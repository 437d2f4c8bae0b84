#pragma once

#include <cstdint>

// The texture manager's record of one GL texture: the image that owns it keeps target equal
// to its own type.
struct Texture {
    uint32_t glTexture = 0;
    uint64_t bindlessHandle = 0;  // 0 until generated
    bool hasBindlessHandle = false;
    uint32_t target = 0;
    bool resident = false;

    // Asks GL for the texture's bindless handle, a new one after its sampling state changed;
    // drops when GL gives none.
    void GenerateBindlessHandle();
};
