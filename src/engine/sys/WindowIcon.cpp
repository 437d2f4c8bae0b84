#include "engine/sys/WindowIcon.h"

namespace {

// A tallow candle: a cream stem under an amber flame, on a clear background. Drawn at
// compile time so that the bytes are part of the program.
constexpr std::array<uint8_t, kWindowIconBytes> DrawEmblem()
{
    std::array<uint8_t, kWindowIconBytes> pixels {};
    for (int y = 0; y < kWindowIconSize; ++y) {
        for (int x = 0; x < kWindowIconSize; ++x) {
            uint8_t* pixel = &pixels[static_cast<size_t>((y * kWindowIconSize + x) * 4)];
            int dx = x * 2 - (kWindowIconSize - 1);
            bool stem = y >= 14 && y <= 29 && dx >= -9 && dx <= 9;
            // The flame: an ellipse narrowing upwards, centred on row 8.
            int dy = y - 8;
            bool flame = y >= 1 && y <= 13 && dx * dx * 9 + dy * dy * (dy < 0 ? 9 : 25) <= 8 * 8 * 25;
            if (stem) {
                pixel[0] = 0xf2;
                pixel[1] = 0xe6;
                pixel[2] = 0xc8;
                pixel[3] = 0xff;
            } else if (flame) {
                pixel[0] = 0xff;
                pixel[1] = static_cast<uint8_t>(0x90 + y * 6);
                pixel[2] = 0x20;
                pixel[3] = 0xff;
            }
        }
    }
    return pixels;
}

constexpr std::array<uint8_t, kWindowIconBytes> kEmblem = DrawEmblem();

} // namespace

const std::array<uint8_t, kWindowIconBytes>& WindowIcon()
{
    return kEmblem;
}
