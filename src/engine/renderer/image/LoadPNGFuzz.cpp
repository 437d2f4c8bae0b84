#include "engine/renderer/image/testing/FuzzImageDecoder.h"

// PNG files come in downloaded packages: decoding must never read outside the bytes and
// every failure must come back as a warning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The header chunk comes first: its width and height are big-endian at offsets 16 and 20.
    auto be32
        = [&](size_t at) { return uint32_t(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3]; };
    if (size >= 24 && !ImageTest::IsSmallImage(be32(16), be32(20)))
        return 0;
    ImageTest::FuzzImageDecoder(DecodePNG, data, size);
    return 0;
}
