#pragma once

#include <cstdint>
#include <string_view>

#include "engine/renderer/image/ImageReader.h"

// Pixels for the image named by the first token at *text, as the reader interface returns
// them; pic[0] stays null when nothing was loaded. An extension of a known format is honoured
// when that file exists and reads; otherwise every format is searched.
void R_LoadImage(const char** text, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers,
    int32_t* numMips, imageParameters_t* parameters);

// The row of the image formats' table whose file to load for a base name, or -1. The file of
// the package that stands earliest in the loaded list wins, the earlier row within one
// package; a DDS file under "dds/" only stands in while no package holds another candidate.
// *prefix becomes "" or "dds/".
[[nodiscard]] int R_FindImageFormat(const char* baseName, const char** prefix);

struct imageFormat_t {
    const char* extension;
    imageReader_t reader;
};
// The image formats in search order.
inline constexpr int kNumImageFormats = 8;
[[nodiscard]] const imageFormat_t& R_ImageFormat(int row);

// Tests that need made-up pixels rather than files: a reader registered for exactly a name
// serves that name before any file is looked up.
void R_SetImageFileReader(std::string_view name, imageReader_t reader);
void R_ClearImageFileReaders();
