/*
 * Hands out image pixel blocks through Z_Malloc and releases them with free.
 */
#include "engine/renderer/image/ImagePixels.h"

#include <cstdlib>

#include "engine/core/memory/Zone.h"

uint8_t* R_AllocImagePixels(size_t size)
{
    return static_cast<uint8_t*>(Z_Malloc(size));
}

void R_FreeImagePixels(uint8_t* pixels)
{
    std::free(pixels);
}
