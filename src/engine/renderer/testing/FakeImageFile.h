#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/renderer/image/ImagePixels.h"
#include "engine/renderer/image/ImageReader.h"

namespace Renderer::Test {

// What the fake reader hands out: one block with the given bytes and sizes, and the
// compression bits it adds to the request.
struct FakeFile {
    std::vector<uint8_t> bytes;
    int32_t width = 8;
    int32_t height = 8;
    int32_t numLayers = 0;
    int32_t numMips = 1;
    int32_t addedBits = 0;
};

inline FakeFile& ServedFile()
{
    static FakeFile file;
    return file;
}

// Counts reads, so that a test sees whether a lookup loaded anything.
inline int& ReadCount()
{
    static int count = 0;
    return count;
}

inline void ServeFakeFile(const char*, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers,
    int32_t* numMips, imageParameters_t* parameters, uint8_t)
{
    const FakeFile& file = ServedFile();
    ReadCount()++;
    pic[0] = R_AllocImagePixels(file.bytes.size() ? file.bytes.size() : 1);
    if (!file.bytes.empty())
        std::memcpy(pic[0], file.bytes.data(), file.bytes.size());
    *width = file.width;
    *height = file.height;
    *numLayers = file.numLayers;
    *numMips = file.numMips;
    parameters->bits |= file.addedBits;
}

} // namespace Renderer::Test
