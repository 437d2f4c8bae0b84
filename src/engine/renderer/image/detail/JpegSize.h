#pragma once

#include <cstdint>

// Whether a JPEG's decoded size and component count are accepted: both sides nonzero,
// width × height × 4 within 32 bits, fewer than 0x20000000 texels, and 3 components.
[[nodiscard]] bool IsValidJpegSize(uint32_t width, uint32_t height, int components);
