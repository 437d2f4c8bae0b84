#pragma once

// The body of the readers' fuzz targets: decodes the bytes, ignores drops (a refusal of
// TGA and JPEG), checks what came back and frees it.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/core/errors/Errors.h"
#include "engine/renderer/image/detail/ImageDecoders.h"

namespace ImageTest {

inline void FuzzImageDecoder(imageDecoder_t decode, const uint8_t* data, size_t size)
{
    static std::array<uint8_t*, kMaxImagePixelPointers> pic;
    pic.fill(nullptr);
    int32_t width = 0, height = 0, layers = 0, mips = 0;
    imageParameters_t parameters;
    try {
        decode("fuzz", std::span(data, size), pic.data(), &width, &height, &layers, &mips, &parameters, 255);
    } catch (const Sys::DropErr&) {
        if (pic[0])
            std::abort(); // a drop must not hand back pixels
        return;
    }
    if (pic[0] && (width <= 0 || height <= 0 || mips > kMaxReaderLevels || layers > 256))
        std::abort();
    std::free(pic[0]);
}

// Large images from a few bytes are what compressed formats are for; the targets skip them
// so that the fuzzer's memory limit measures leaks, not images.
inline bool IsSmallImage(uint64_t width, uint64_t height)
{
    return width * height <= 1024 * 1024;
}

} // namespace ImageTest
