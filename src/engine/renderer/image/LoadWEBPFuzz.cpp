#include <webp/decode.h>

#include "engine/renderer/image/testing/FuzzImageDecoder.h"

// WebP files come in downloaded packages: decoding must never read outside the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int width = 0, height = 0;
    if (WebPGetInfo(data, size, &width, &height) && !ImageTest::IsSmallImage(uint64_t(width), uint64_t(height)))
        return 0;
    ImageTest::FuzzImageDecoder(DecodeWEBP, data, size);
    return 0;
}
