#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/renderer/image/ImageParameters.h"

// Every image reader has this shape. A reader stores one allocation in pic[0] holding every
// level and layer, and points the following entries into it (level-major, faces within a
// level); the caller frees pic[0] with `R_FreeImagePixels`. On failure pic[0] stays null,
// whatever the reader allocated on the way is freed, or the reader drops with its own message.
// `alphaByte` is the alpha given to texels of formats that carry none.
using imageReader_t = void (*)(const char* path, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);

// The caller's pixel-pointer array; no reader fills more than 16 levels of 6 faces.
inline constexpr size_t kMaxImagePixelPointers = 4096;
inline constexpr int kMaxReaderLevels = 16;
inline constexpr int kMaxReaderFaces = 6;
