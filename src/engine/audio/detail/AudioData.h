#pragma once

#include <string>
#include <vector>

namespace Audio {

// Decoded PCM as OpenAL takes it: interleaved, 8-bit unsigned or 16-bit signed
// little-endian. Every reader returns the empty value (all 0, no bytes) on failure.
struct AudioData {
    int sampleRate = 0;
    int byteDepth = 0;
    int numberOfChannels = 0;
    int size = 0;
    std::vector<unsigned char> rawSamples;
};

} // namespace Audio
