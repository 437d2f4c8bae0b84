#pragma once

#include "engine/audio/detail/ALObjects.h"

namespace Audio {

inline constexpr int kReverbSlotCount = 3;

// Creates the reverb slots, each with the "generic" preset at full ratio. Returns the effect
// they were set from: each slot keeps its own copy, so the caller may delete it.
[[nodiscard]] ALEffect CreateReverbSlots();
void DestroyReverbSlots();
// The effect slot id of slot i, 0 while audio is down.
[[nodiscard]] ALuint ReverbSlotId(int i);

} // namespace Audio
