#include <array>
#include <cstdlib>

#include "engine/renderer/image/detail/CrnDecoder.h"
#include "engine/renderer/image/testing/FakeCrnDecoder.h"

// A crunch decoder's answers are only as good as the file it read: whatever it reports, the
// reader must stay within the pointer array and its one allocation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    ImageTest::FakeCrnDecoder decoder;
    decoder.validHeader = data[0] & 1;
    if (data[0] & 2) {
        // Sides up to 4096, as crunch files hold; levels and faces beyond what the reader takes.
        decoder.texture
            = CrnTextureInfo {uint32_t(data[1] | data[2] << 8) % 4097, uint32_t(data[3] | data[4] << 8) % 4097,
                uint32_t(data[5] % 20), uint32_t(data[6] % 9), uint32_t(data[7] % 18)};
    }
    if (data[8] < 20)
        decoder.badLevelInfo = data[8];
    decoder.noContext = data[0] & 4;
    if (data[9] < 20)
        decoder.unpackFails = data[9];
    if (data[10] < 20)
        decoder.unpackThrows = data[10];
    static std::array<uint8_t*, kMaxImagePixelPointers> pic;
    pic.fill(nullptr);
    int32_t width = 0, height = 0, layers = 0, mips = 0;
    imageParameters_t parameters;
    bool loaded = LoadCRN(
        "fuzz", std::span(data + 11, size - 11), decoder, pic.data(), &width, &height, &layers, &mips, &parameters);
    if (loaded && (!pic[0] || mips > kMaxReaderLevels || (layers != 0 && layers != 6)))
        std::abort();
    for (size_t i = size_t(mips) * size_t(layers ? layers : 1); loaded && i < pic.size(); ++i) {
        if (pic[i])
            std::abort(); // a pointer set beyond the levels and faces reported
    }
    std::free(pic[0]);
    return 0;
}
