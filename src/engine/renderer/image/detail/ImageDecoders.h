#pragma once

#include <cstdint>
#include <span>

#include "engine/renderer/image/ImageReader.h"

// The readers' decoding of file bytes already in memory: what the file readers run after
// reading the file, and what the fuzz targets and benchmarks drive directly. name is the
// path their messages show.
using imageDecoder_t = void (*)(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width,
    int32_t* height, int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);

void DecodeTGA(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);
void DecodeDDS(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);
void DecodeKTX(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);
void DecodePNG(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);
void DecodeJPG(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);
void DecodeWEBP(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);
// Through the shipped crunch decoder.
void DecodeCRN(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);

// Reads path from the loaded packages and decodes it; an unreadable file leaves pic[0] null
// and logs nothing.
void DecodeImageFile(imageDecoder_t decode, const char* path, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte);
