#include "engine/renderer/image/testing/FuzzImageDecoder.h"

// JPEG files come in downloaded packages: decoding must never read outside the bytes, and
// the library's errors must come back to the reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Any bytes that could be a frame header (markers 0xc0 to 0xcf but for the table markers)
    // with a large size: skip the input.
    for (size_t i = 0; i + 9 <= size; ++i) {
        uint8_t marker = data[i + 1];
        if (data[i] != 0xff || marker < 0xc0 || marker > 0xcf || marker == 0xc4 || marker == 0xc8 || marker == 0xcc)
            continue;
        uint32_t height = uint32_t(data[i + 5]) << 8 | data[i + 6];
        uint32_t width = uint32_t(data[i + 7]) << 8 | data[i + 8];
        if (!ImageTest::IsSmallImage(width, height))
            return 0;
    }
    ImageTest::FuzzImageDecoder(DecodeJPG, data, size);
    return 0;
}
