// Con_Paste's filter over arbitrary clipboard bytes: what it keeps is at most 1023 bytes of
// well-formed UTF-8 without control characters, and filtering it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/client/console/ConsolePaste.h"
#include "engine/core/string/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string kept = Console::FilterPastedText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (kept.size() > 1023)
        std::abort();
    for (char c : kept) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            std::abort();
    }
    for (char32_t c : Str::UTF8To32(kept.data(), kept.size())) {
        if (c == 0xfffd && kept.find("\xef\xbf\xbd") == std::string::npos)
            std::abort();
    }
    if (Console::FilterPastedText(kept) != kept)
        std::abort();
    return 0;
}
