#pragma once

#include <cstddef>
#include <cstdint>

// Encoders for screenshots and video capture. Both take RGB texels, 3 bytes each, with the
// bottom row first, as GL reads the frame back, and write the picture upright.

// JPEG at quality 90 without chroma subsampling into the caller's buffer; the number of bytes
// written. Output that does not fit warns and gives 0, with nothing written.
[[nodiscard]] size_t SaveJPGToBuffer(uint8_t* buffer, size_t bufferSize, int width, int height, const uint8_t* texels);

// An 8-bit RGB PNG file in the home path. A libpng error writes nothing.
void SavePNG(const char* fileName, const uint8_t* texels, int width, int height);
