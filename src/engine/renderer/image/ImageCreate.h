#pragma once

#include <cstdint>

#include "engine/renderer/image/Image.h"

// Hashed images made from pixels the caller keeps: pic holds a pointer per level (per face
// for cube maps), data the slices of a volume one after another; null pixels give storage
// only. A side below 1 or above 65535, or a depth below 1 or above 32767, warns and gives
// null; names of 64 characters or more drop.
[[nodiscard]] image_t* R_CreateImage(const char* name, const uint8_t** pic, int width, int height, int numMips,
    const imageParameters_t& parameters);
[[nodiscard]] image_t* R_Create3DImage(const char* name, const uint8_t* data, int width, int height, int depth,
    const imageParameters_t& parameters);
[[nodiscard]] image_t* R_CreateCubeImage(const char* name, const uint8_t** faces, int width, int height,
    const imageParameters_t& parameters);
