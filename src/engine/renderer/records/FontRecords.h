#pragma once

#include <cstdint>

#include "engine/renderer/records/Handle.h"

// One glyph as RegisterFont's pages describe it; the same 80 bytes as a ".dat" glyph file's
// records.
struct glyphInfo_t {
    int32_t height = 0; // rows of the glyph's bitmap
    int32_t top = 0; // rows above the baseline, plus one
    int32_t bottom = 0; // bottom edge, 26.6 fixed point
    int32_t pitch = 0; // bitmap row width in pixels, a multiple of 4
    int32_t xSkip = 0; // horizontal advance in pixels, plus one
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    float s = 0;
    float t = 0;
    float s2 = 0;
    float t2 = 0;
    qhandle_t glyph = 0; // the page's shader; 0 for no glyph
    char shaderName[32] {};
};

static_assert(sizeof(glyphInfo_t) == 80, "glyph records are read from files as they are");

// A registered font.
struct fontInfo_t {
    int32_t pointSize = 0;
    // Line height in pixels × glyphScale.
    int32_t height = 0;
    float glyphScale = 0;
    char name[64] {};
    // The face's descender in 1/64 pixel (negative below the baseline); 0 for a font read
    // from a ".dat" file, which does not record it.
    int32_t descender = 0;
};
