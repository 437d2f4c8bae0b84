#pragma once

#include "engine/renderer/image/ImageReader.h"

// The readers of the image formats, each of the shape imageReader_t. Each reads the whole file
// from the loaded packages; a file that cannot be read gives no pixels and no message.
// Uncompressed results are RGBA rows from the top down; DDS, KTX and CRN may instead give
// block-compressed levels and add the matching compression bit to the parameters.

// TGA: uncompressed true colour and grey, run-length encoded true colour. Refusals drop.
void LoadTGA(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte);
// DDS: DXT1/3/5, BC4 and BC5 levels, or level 0 of 32-bit RGB(A) data. Refusals warn.
void LoadDDS(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte);
// KTX version 1: DXT1/3/5, RGTC1/2 or RGBA8 levels, one face or six. Refusals warn.
void LoadKTX(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte);
// PNG through libpng. Refusals warn.
void LoadPNG(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte);
// JPEG through libjpeg; always opaque. A bad size or component count drops, other faults warn.
void LoadJPG(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte);
// WebP through libwebp, alpha from the file. Refusals warn.
void LoadWEBP(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte);
// Crunch-compressed DXT levels. Refusals warn.
void LoadCRNFile(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte);
