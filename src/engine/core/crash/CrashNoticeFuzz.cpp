/*
 * Feeds arbitrary bytes to the decoder and aborts when an accepted datagram re-encodes
 * differently.
 */
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "engine/core/crash/CrashNotice.h"

// A decoded notice encodes back to the very same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<Sys::CrashNotice> notice = Sys::DecodeCrashNotice(std::span(data, size));
    if (!notice)
        return 0;
    std::array<uint8_t, Sys::kMaxCrashNoticeSize> buffer;
    size_t encoded = Sys::EncodeCrashNotice(*notice, buffer);
    // Checking the size first keeps memcmp within the part of the buffer that was encoded.
    if (encoded != size || std::memcmp(buffer.data(), data, size) != 0)
        std::abort();
    return 0;
}
