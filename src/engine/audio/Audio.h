#pragma once

namespace Audio {

// Stops every sound and releases the sound device. No sound is played yet, so there is
// nothing to release.
void Shutdown();

} // namespace Audio
