#pragma once

#include <cstdint>
#include <string_view>

#include "engine/renderer/image/ImageReader.h"

// Pixels for the image named by the first token at *text, as the reader interface returns
// them; pic[0] stays null when nothing was loaded.
void R_LoadImage(const char** text, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers,
    int32_t* numMips, imageParameters_t* parameters);

// Until files are searched by format, a name loads only through a reader registered for
// exactly that name.
void R_SetImageFileReader(std::string_view name, imageReader_t reader);
void R_ClearImageFileReaders();
