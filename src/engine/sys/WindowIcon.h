#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kWindowIconSize = 32;
inline constexpr size_t kWindowIconBytes = kWindowIconSize * kWindowIconSize * 4;

// The game's emblem for the window: 32 rows of 32 pixels, each red, green, blue, alpha.
[[nodiscard]] const std::array<uint8_t, kWindowIconBytes>& WindowIcon();
