// Arbitrary formats against a fixed set of arguments: no exception may escape Str::Format.
// Runs of five digits or more are shortened to four first: a width of a billion would be
// honoured with a billion bytes of padding, which is not what this target looks for.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/string/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string format;
    int digits = 0;
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits <= 4)
            format += c;
    }
    (void)Str::Format(format);
    (void)Str::Format(format, 7);
    (void)Str::Format(format, 1, "two", 3.5, 'c', static_cast<const void*>(nullptr), true, std::string("s"), -5LL);
    return 0;
}
