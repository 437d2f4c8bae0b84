#pragma once

#include <cstdint>

// How map lighting is brightened: shifted left by mapOverBrightBits at load time and clamped
// without changing its hue (legacy clamping), or left for the shaders to scale.
struct Overbright {
    int mapOverBrightBits = 0;
    bool legacyOverBrightClamping = false;
};

// The values of the running renderer (its start and the world's keys set them).
[[nodiscard]] Overbright& R_Overbright();

// Shifts the three bytes at rgb left by shift; when a channel would pass 255 all three are
// scaled so the largest becomes 255 and their ratios stay. Shift 0 changes nothing.
void R_ShiftLightingColor(uint8_t* rgb, int shift);

// The same for both 5:6:5 endpoints of an 8-byte DXT1 colour block; the texel indices stay,
// so every texel follows its endpoints.
void R_ShiftDXT1BlockColors(uint8_t* block, int shift);
