#pragma once

#include <cstdint>

// How an image is asked for: the flags, filter and wrap that every lookup, reader and upload
// shares. The image record itself lives with the image table.

enum imageFlags_t : int32_t {
    IMAGE_NO_PICMIP = 0x1,
    IMAGE_FIT_SCREEN = 0x2,
    IMAGE_NORMAL_MAP = 0x4,
    IMAGE_RGBA16F = 0x8,
    IMAGE_RGBA32F = 0x10,
    IMAGE_RG16F = 0x20,
    IMAGE_RG32F = 0x40,
    IMAGE_R16F = 0x80,
    IMAGE_R32F = 0x100,
    IMAGE_DEPTH16 = 0x200,
    IMAGE_DEPTH24 = 0x400,
    IMAGE_DEPTH32 = 0x800,
    IMAGE_DEPTH24_STENCIL8 = 0x1000,
    IMAGE_LIGHTMAP = 0x2000,
    IMAGE_RGBA16 = 0x4000,
    IMAGE_RGBA8 = 0x8000,
    IMAGE_ALPHA_TESTED = 0x10000,
    IMAGE_HAS_ALPHA = 0x20000,
    IMAGE_COLOR_GRADE = 0x40000,
    IMAGE_DXT1 = 0x80000,
    IMAGE_DXT3 = 0x100000,
    IMAGE_DXT5 = 0x200000,
    IMAGE_RGTC1 = 0x400000,
    IMAGE_RGTC2 = 0x800000,
    IMAGE_RGBA32UI = 0x1000000,
};

// The block-compression bits a reader may add; an image carries at most one of them.
inline constexpr int32_t IMAGE_COMPRESSED_MASK =
    IMAGE_DXT1 | IMAGE_DXT3 | IMAGE_DXT5 | IMAGE_RGTC1 | IMAGE_RGTC2;
static_assert(IMAGE_COMPRESSED_MASK == 0xf80000);

enum filterType_t : int32_t {
    FILTER_DEFAULT = 0,  // mip-mapped, with r_textureMode's filters and anisotropy
    FILTER_LINEAR = 1,
    FILTER_NEAREST = 2,
};

enum wrapTypeEnum_t : int32_t {
    WRAP_REPEAT = 0,
    WRAP_CLAMP = 1,
    WRAP_EDGE_CLAMP = 2,
    WRAP_ONE_CLAMP = 3,
    WRAP_ZERO_CLAMP = 4,
    WRAP_ALPHA_ZERO_CLAMP = 5,
};

struct wrapType_t {
    int32_t s = WRAP_REPEAT;
    int32_t t = WRAP_REPEAT;

    friend bool operator==(const wrapType_t&, const wrapType_t&) = default;
};

struct imageParameters_t {
    int32_t bits = 0;
    int32_t filterType = FILTER_DEFAULT;
    wrapType_t wrapType;
    int32_t minDimension = 0;  // 0 or less: no floor for size reduction
    int32_t maxDimension = 0;  // 0 or less: no limit on the larger side
};
