#include "engine/renderer/image/testing/FuzzImageDecoder.h"

// TGA files come in downloaded packages: decoding must never read outside the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageTest::FuzzImageDecoder(DecodeTGA, data, size);
    return 0;
}
