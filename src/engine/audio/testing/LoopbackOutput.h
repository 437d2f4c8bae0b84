#pragma once

// OpenAL Soft's loopback device for other libraries' tests: audio mixes into it only when
// asked, exactly and faster than real time, so a test hears what the audio system plays.

#include <cstdint>
#include <vector>

namespace Audio::TestTools {

// From the next Init on, 16-bit stereo at the rate into the loopback device.
void UseLoopbackOutput(int rate);
// From the next Init on, the default device again.
void UseDefaultOutput();
// Mixes that many frames (interleaved left, right) of the running loopback device, with an
// audio update after each 10 ms, as the client's frames would run it.
[[nodiscard]] std::vector<int16_t> RenderLoopbackFrames(int rate, int frames);

} // namespace Audio::TestTools
