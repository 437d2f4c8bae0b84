#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Reading the frame back from GL for screenshots and video frames. GL pads every row it packs
// to a multiple of GL_PACK_ALIGNMENT and wants the target aligned to it as well.

// Row length in bytes of width RGB pixels rounded up to a multiple of alignment.
[[nodiscard]] size_t PaddedRowLength(int width, int alignment);

// GL_PACK_ALIGNMENT as the context has it now.
[[nodiscard]] int PackAlignment();

// Reads the rectangle as GL_RGB bytes at the first address at or after start that is a
// multiple of the pack alignment, rows padded to it; that address.
uint8_t* ReadPixelsAligned(uint8_t* start, int x, int y, int width, int height);

// The byte order of the pixels a read-back gives: as GL packs them, or blue first as TGA
// files and uncompressed video frames hold them.
enum class PixelOrder {
    Rgb,
    Bgr,
};

// Copies RGB pixels as BGR (or back). To may be from or any address before it: each step
// reads its bytes before it writes over them.
void CopySwappingRedAndBlue(const uint8_t* from, uint8_t* to, size_t pixels);

// Moves padded rows at source down to unpadded rows at destination (at or before source),
// in ascending order so that no row is overwritten before it has moved, in the order asked.
void CompactRows(uint8_t* destination, const uint8_t* source, int width, int height, size_t paddedRowLength,
    PixelOrder order = PixelOrder::Rgb);

// A block of header bytes followed by the rectangle's pixels (RGB unless asked otherwise),
// rows unpadded, bottom row first. It comes from the heap, not the hunk's temporary memory:
// with r_smp the read-back runs on the render thread, and the hunk serves one thread only.
// Null, with a warning, when the block would be larger than a file can be written from.
[[nodiscard]] std::unique_ptr<uint8_t[]> R_ReadRawPixels(
    int x, int y, int width, int height, int headerSize, PixelOrder order = PixelOrder::Rgb);
