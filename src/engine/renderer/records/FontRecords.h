#pragma once

#include <cstdint>

// What a registered font tells its caller: one glyph record per code point, and the font's
// own measures. The glyph record is also the layout of a precomputed glyph file (".dat"),
// so its 80 bytes are fixed.

struct glyphInfo_t {
    int32_t height;       // rows of the glyph's bitmap
    int32_t top;          // rows above the baseline, plus one
    int32_t bottom;       // the bitmap's bottom edge, 26.6 fixed point
    int32_t pitch;        // bitmap row width in pixels, a multiple of 4
    int32_t xSkip;        // pixels to the next glyph, plus one
    int32_t imageWidth;   // the glyph's area in its page texture
    int32_t imageHeight;
    float s;              // the area's texture coordinates in the page
    float t;
    float s2;
    float t2;
    int32_t glyph;        // shader handle of the page texture; 0 for no glyph
    char shaderName[32];  // that shader's name, NUL-terminated
};
static_assert(sizeof(glyphInfo_t) == 80, "a glyph file holds the records as these bytes");

struct fontInfo_t {
    int32_t pointSize;
    int32_t height;       // line height in 64ths of the point size's scale
    float glyphScale;     // 64 / pointSize for fonts rasterised here
    char name[64];
    // The face's descender in 1/64 pixel (negative below the baseline); 0 for a font read
    // from a glyph file, which does not record it.
    int32_t descender;
};
