#pragma once

#include <cstdint>

#include "engine/renderer/image/Image.h"

// How the uncompressed image bits are kept in GL: the internal format, with the pixel format
// and type that go with it in an upload.
struct ImagePixelFormat {
    uint32_t internalFormat;
    uint32_t format;
    uint32_t type;
};
[[nodiscard]] ImagePixelFormat R_ImagePixelFormat(uint32_t bits);

// Storage without texels for a record's texture, level 0 of its type at its size: the render
// targets that framebuffers attach. Leaves the texture bound on the current unit, as the
// state cache then believes.
void R_AllocateImageStorage(const image_t& image);
