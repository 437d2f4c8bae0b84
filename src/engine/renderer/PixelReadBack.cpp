/*
 * Reads RGB pixels back from OpenGL and packs them without row padding. R_ReadRawPixels reserves
 * room for a header, reads at an aligned address behind it, then moves the rows down to just after
 * the header.
 */
#include "engine/renderer/PixelReadBack.h"

#include <GL/glew.h>

#include <climits>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/renderer/RendererImports.h"

size_t PaddedRowLength(int width, int alignment)
{
    const size_t row = size_t(width) * 3;
    const size_t a = size_t(alignment);
    // Rounds up to a multiple of the alignment: width 5 gives 15 bytes, and with alignment 4 a row
    // of 16.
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
    // The outer remainder makes the step 0 for an aligned start; with alignment 4, an address
    // ending in remainder 1 moves by 3.
    uint8_t* target = start + (a - reinterpret_cast<uintptr_t>(start) % a) % a;
    glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, target);
    return target;
}

void CompactRows(uint8_t* destination, const uint8_t* source, int width, int height, size_t paddedRowLength)
{
    const size_t row = size_t(width) * 3;
    if (row == paddedRowLength) {
        if (destination != source)
            std::memmove(destination, source, row * size_t(height));
        return;
    }
    // Source and destination may overlap. Going from the first row up works because each row moves
    // towards the front, never onto one still unread.
    for (size_t i = 0; i < size_t(height); ++i)
        std::memmove(destination + i * row, source + i * paddedRowLength, row);
}

uint8_t* R_ReadRawPixels(int x, int y, int width, int height, int headerSize)
{
    const int alignment = PackAlignment();
    const size_t padded = PaddedRowLength(width, alignment);
    // The extra alignment - 1 bytes cover the largest step ReadPixelsAligned can take.
    const size_t size = padded * size_t(height) + size_t(headerSize) + size_t(alignment) - 1;
    if (size > size_t(INT_MAX)) {
        Log::DefaultLogger().Warn("R_ReadRawPixels: %dx%d is too large to read back", width, height);
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(ri.Hunk_AllocateTempMemory(static_cast<int>(size)));
    uint8_t* pixels = block + headerSize;
    const uint8_t* target = ReadPixelsAligned(pixels, x, y, width, height);
    CompactRows(pixels, target, width, height, padded);
    return block;
}
