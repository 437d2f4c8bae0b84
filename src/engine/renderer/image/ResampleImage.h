#pragma once

#include <cstdint>

// Scales RGBA texels from in (inWidth × inHeight) to out (outWidth × outHeight) by averaging
// four source texels around each destination texel. With normalMap the texels are normal
// vectors: the average is renormalised and alpha becomes 255.
void R_ResampleImage(
    const uint8_t* in, int inWidth, int inHeight, uint8_t* out, int outWidth, int outHeight, bool normalMap);
