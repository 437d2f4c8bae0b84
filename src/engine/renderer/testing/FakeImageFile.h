#pragma once

#include <algorithm>
#include <cstddef>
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
    // As many texels as the sizes it reports, whatever bytes it was given: an upload reads
    // level 0 whole.
    const size_t reported = static_cast<size_t>(file.width) * file.height * 4 * std::max(1, file.numLayers);
    const size_t size = std::max(file.bytes.size(), reported);
    pic[0] = R_AllocImagePixels(size);
    std::memset(pic[0], 0, size);
    if (!file.bytes.empty())
        std::memcpy(pic[0], file.bytes.data(), file.bytes.size());
    *width = file.width;
    *height = file.height;
    *numLayers = file.numLayers;
    *numMips = file.numMips;
    parameters->bits |= file.addedBits;
}

} // namespace Renderer::Test
