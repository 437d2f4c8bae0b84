#pragma once

#include <cstdint>

#include "engine/renderer/image/Image.h"

// Puts an image's texels into its GL texture: drops whole levels for r_picMip, the dimension
// limits and fit-screen images, halves to the GL maximum, picks the internal format, uploads
// the levels, faces or slices, generates mip-maps and sets the filters and wraps. The image
// record comes with type, size, bits, filter and wrap set; the upload size, internal format
// and IMAGE_HAS_ALPHA are written back. data holds a pointer per level for one layer, a
// pointer per layer for several layers of one level; null data gives storage only. Every
// problem is a warning after which a fallback format is used. The texture is left unbound.
void R_UploadImage(const char* name, const uint8_t* const* data, int numLayers, int numMips, image_t& image,
    const imageParameters_t& parameters);
