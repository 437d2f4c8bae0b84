#pragma once

namespace Audio {

// The gain curve from a 0-to-1 volume: 10^((v^2 - 0.1871081) / 3) - 0.8662248, in single
// precision, so that 0 gives 0 and 1 gives (just below) 1.
[[nodiscard]] float VolumeToGain(float volume);

// The listener gain: 0 while muted for a minimised or unfocused window, else the master
// volume's gain.
void UpdateMasterGain();

} // namespace Audio
