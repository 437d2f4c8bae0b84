#pragma once

#include <cstdint>

#include "engine/core/string/CString.h"
#include "engine/renderer/image/ImageParameters.h"

struct Texture;

// One texture the renderer samples. Records come zero-filled from the permanent hunk and are
// never freed one by one.
struct image_t {
    char name[MAX_QPATH];
    uint32_t type;  // GL target; 0 until the creator sets it
    uint32_t glTexture;
    Texture* texture;  // owned by the image table
    uint16_t width;  // of the source pixels, level 0
    uint16_t height;
    int16_t numLayers;  // 1 for 2-D images, 6 for cube maps, the slices of a volume
    uint16_t uploadWidth;  // level 0 as uploaded
    uint16_t uploadHeight;
    uint32_t internalFormat;
    uint32_t bits;  // imageFlags_t
    int32_t filterType;
    wrapType_t wrapType;
    int32_t lastUsedFrame;  // the renderer's frame count when last bound
    image_t* nextInHash;
};
