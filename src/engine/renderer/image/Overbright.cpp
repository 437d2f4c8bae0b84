/*
 * Brightens lighting colours and holds the settings for it in one object shared by all callers.
 * R_ShiftDXT1BlockColors unpacks each endpoint to bytes, sends it through R_ShiftLightingColor and
 * packs it again, so both clamp alike.
 */
#include "engine/renderer/image/Overbright.h"

#include <algorithm>

Overbright& R_Overbright()
{
    static Overbright overbright;
    return overbright;
}

void R_ShiftLightingColor(uint8_t* rgb, int shift)
{
    if (shift == 0)
        return;
    int r = rgb[0] << shift;
    int g = rgb[1] << shift;
    int b = rgb[2] << shift;
    int largest = std::max({ r, g, b });
    if (largest > 255) {
        // With shift 1, (200, 100, 50) becomes (400, 200, 100) and is scaled to (255, 127, 63).
        r = r * 255 / largest;
        g = g * 255 / largest;
        b = b * 255 / largest;
    }
    rgb[0] = static_cast<uint8_t>(r);
    rgb[1] = static_cast<uint8_t>(g);
    rgb[2] = static_cast<uint8_t>(b);
}

void R_ShiftDXT1BlockColors(uint8_t* block, int shift)
{
    for (int endpoint = 0; endpoint < 2; endpoint++) {
        uint8_t* packed = block + endpoint * 2;
        unsigned color = packed[0] | (packed[1] << 8);
        // The low bits are filled with zeros, so 31 becomes 248, not 255.
        uint8_t rgb[3] = {
            static_cast<uint8_t>(((color >> 11) & 0x1f) << 3),
            static_cast<uint8_t>(((color >> 5) & 0x3f) << 2),
            static_cast<uint8_t>((color & 0x1f) << 3),
        };
        R_ShiftLightingColor(rgb, shift);
        color = ((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3);
        packed[0] = static_cast<uint8_t>(color & 0xff);
        packed[1] = static_cast<uint8_t>(color >> 8);
    }
}
