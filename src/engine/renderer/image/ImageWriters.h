#pragma once

#include <cstddef>
#include <cstdint>

// Encoders for screenshots and video capture. Both take RGB texels, 3 bytes each, with the
// bottom row first, as GL reads the frame back, and write the picture upright.

// JPEG at quality 90 without chroma subsampling into the caller's buffer; the number of bytes
// written. Output that does not fit warns and gives 0, with nothing written.
[[nodiscard]] size_t SaveJPGToBuffer(uint8_t* buffer, size_t bufferSize, int width, int height, const uint8_t* texels);

// Room that SaveJPGToBuffer's output of a picture of that size fits in. A small or noisy
// picture encodes larger than its texels (an 8 × 8 one of noise takes 639 bytes against 192).
[[nodiscard]] size_t JpegBufferBound(int width, int height);

// An 8-bit RGB PNG file in the home path. False, with nothing written, on a libpng error or a
// failed file write.
[[nodiscard]] bool SavePNG(const char* fileName, const uint8_t* texels, int width, int height);
