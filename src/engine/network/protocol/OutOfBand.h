#pragma once

#include <cstdint>

// Out-of-band packet:  FF FF FF FF  text (no terminating zero)
// A packet whose first four bytes are all 0xFF is out-of-band; any other belongs to a
// network channel.
inline constexpr uint8_t kOutOfBandMarker[4] = {0xFF, 0xFF, 0xFF, 0xFF};
