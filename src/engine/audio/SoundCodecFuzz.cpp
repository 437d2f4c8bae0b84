// Feeds random files to the three sound decoders; the first byte picks the decoder.
// AddressSanitizer reports any read outside the file's bytes, and the result must hold as
// many bytes as it says.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/audio/detail/SoundCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    Audio::AudioData result;
    switch (data[0] % 3) {
    case 0:
        result = Audio::DecodeWav("fuzz.wav", file);
        break;
    case 1:
        result = Audio::DecodeOpus("fuzz.opus", file);
        break;
    default:
        result = Audio::DecodeOgg("fuzz.ogg", file);
        break;
    }
    if (result.size < 0 || static_cast<size_t>(result.size) != result.rawSamples.size())
        std::abort();
    return 0;
}
