/*
 * Reads a rectangle of the frame back from GL and packs its rows tightly behind room for a file
 * header. R_ReadRawPixels makes one heap block, GL writes padded rows at an aligned address in it,
 * and CompactRows moves them down within the same block. The GL calls need the context current on
 * the calling thread.
 */
#include "engine/renderer/gl/PixelReadBack.h"

#include <GL/glew.h>

#include <immintrin.h>

#include <climits>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/renderer/records/RendererImports.h"

// For 5 pixels and an alignment of 4 the row has 15 bytes, and (15 + 3) / 4 * 4 gives 16.
size_t PaddedRowLength(int width, int alignment)
{
    const size_t row = size_t(width) * 3;
    const size_t a = size_t(alignment);
    return (row + a - 1) / a * a;
}

int PackAlignment()
{
    GLint alignment = 1;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    return alignment;
}

uint8_t* ReadPixelsAligned(uint8_t* start, int x, int y, int width, int height)
{
    const uintptr_t a = uintptr_t(PackAlignment());
    // The outer remainder keeps an aligned start where it is. With an alignment of 4, address 18
    // moves by 2 to 20, while 20 moves by 0.
    uint8_t* target = start + (a - reinterpret_cast<uintptr_t>(start) % a) % a;
    glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, target);
    return target;
}

namespace {

// Five pixels a step through one byte shuffle, which leaves the 16th byte (the first of the
// next pixel) as it was, so the step writes 16 bytes and moves on by 15. Stops where fewer
// than 16 bytes remain. Returns the pixels done.
__attribute__((target("ssse3"))) size_t CopySwappingShuffled(const uint8_t* from, uint8_t* to, size_t pixels)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t done = 0;
    // Six pixels are 18 bytes and allow one step; five are 15 and allow none, since a step loads
    // 16.
    for (; (pixels - done) * 3 >= 16; done += 5, from += 15, to += 15) {
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(loaded, order));
    }
    return done;
}

} // namespace

void CopySwappingRedAndBlue(const uint8_t* from, uint8_t* to, size_t pixels)
{
    static const bool hasShuffle = __builtin_cpu_supports("ssse3");
    size_t done = hasShuffle ? CopySwappingShuffled(from, to, pixels) : 0;
    for (size_t i = done * 3; i < pixels * 3; i += 3) {
        // Red is held back because, when copying in place, the write of blue lands on it.
        const uint8_t red = from[i];
        to[i + 1] = from[i + 1];
        to[i] = from[i + 2];
        to[i + 2] = red;
    }
}

void CompactRows(
    uint8_t* destination, const uint8_t* source, int width, int height, size_t paddedRowLength, PixelOrder order)
{
    const size_t row = size_t(width) * 3;
    switch (order) {
    case PixelOrder::Rgb:
        if (row == paddedRowLength) {
            if (destination != source)
                std::memmove(destination, source, row * size_t(height));
            return;
        }
        for (size_t i = 0; i < size_t(height); ++i)
            std::memmove(destination + i * row, source + i * paddedRowLength, row);
        return;
    case PixelOrder::Bgr:
        for (size_t i = 0; i < size_t(height); ++i)
            CopySwappingRedAndBlue(source + i * paddedRowLength, destination + i * row, size_t(width));
        return;
    }
}

std::unique_ptr<uint8_t[]> R_ReadRawPixels(int x, int y, int width, int height, int headerSize, PixelOrder order)
{
    const int alignment = PackAlignment();
    const size_t padded = PaddedRowLength(width, alignment);
    // The last term covers the bytes skipped to reach an aligned target. For 5×2 pixels, a header
    // of 18 and an alignment of 4: 32 + 18 + 3 = 53.
    const size_t size = padded * size_t(height) + size_t(headerSize) + size_t(alignment) - 1;
    if (size > size_t(INT_MAX)) {
        Log::DefaultLogger().Warn("R_ReadRawPixels: %dx%d is too large to read back", width, height);
        return nullptr;
    }
    auto block = std::make_unique_for_overwrite<uint8_t[]>(size);
    uint8_t* pixels = block.get() + headerSize;
    const uint8_t* target = ReadPixelsAligned(pixels, x, y, width, height);
    CompactRows(pixels, target, width, height, padded, order);
    return block;
}
