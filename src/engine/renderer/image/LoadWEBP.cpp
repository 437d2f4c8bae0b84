/*
 * Turns WebP bytes into packed RGBA texels. LoadWEBP hands DecodeWEBP to DecodeImageFile as a
 * callback along with the caller's outputs. DecodeWEBP reads the size from the header, allocates
 * that much and decodes straight into the block.
 */
#include "engine/renderer/image/ImageReaders.h"

#include <cstdlib>

#include <webp/decode.h>

#include "engine/core/log/Log.h"
#include "engine/core/memory/Zone.h"
#include "engine/renderer/image/detail/ImageDecoders.h"

void DecodeWEBP(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t*, int32_t*, imageParameters_t*, uint8_t)
{
    // Stays null on both failure paths, where width and height are also left untouched, so pic[0]
    // tells the caller whether decoding worked.
    pic[0] = nullptr;
    int columns = 0, lines = 0;
    if (!WebPGetInfo(data.data(), data.size(), &columns, &lines)) {
        Log::DefaultLogger().Warn("WebP image '%s' has an invalid format", name);
        return;
    }
    // libwebp keeps both sides below 16384, so the size cannot overflow.
    size_t stride = size_t(columns) * 4;
    size_t size = stride * size_t(lines);
    auto* pixels = static_cast<uint8_t*>(Z_Malloc(size));
    // The stride equals the row length, so rows follow each other without gaps.
    if (!WebPDecodeRGBAInto(data.data(), data.size(), pixels, size, static_cast<int>(stride))) {
        Log::DefaultLogger().Warn("WebP image '%s' has bad header or data", name);
        std::free(pixels);
        return;
    }
    *width = columns;
    *height = lines;
    pic[0] = pixels;
}

void LoadWEBP(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte)
{
    DecodeImageFile(DecodeWEBP, path, pic, width, height, numLayers, numMips, parameters, alphaByte);
}
