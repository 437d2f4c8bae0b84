// Decodes arbitrary bytes, checks every decoded value is a valid code point or U+FFFD, and
// that encoding the result and decoding again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/string/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    std::u32string decoded = Str::UTF8To32(bytes, size);
    if (decoded.size() > size)
        std::abort();
    for (char32_t c : decoded) {
        if (c > 0x10FFFF)
            std::abort();
    }
    std::string encoded = Str::UTF32To8(decoded.data(), decoded.size());
    std::u32string again = Str::UTF8To32(encoded.data(), encoded.size());
    // Surrogates pass the decoder but not the encoder; everything else must survive.
    for (size_t i = 0, j = 0; i < decoded.size(); ++i, ++j) {
        bool surrogate = decoded[i] >= 0xD800 && decoded[i] <= 0xDFFF;
        if (j >= again.size() || again[j] != (surrogate ? 0xFFFD : decoded[i]))
            std::abort();
    }
    std::string terminated(bytes, size);
    for (const char* p = terminated.c_str(); *p;) {
        int width = Str::UTF8Width(p);
        if (width < 1 || width > 4)
            std::abort();
        (void)Str::UTF8CodePoint(p);
        p += width;
    }
    return 0;
}
