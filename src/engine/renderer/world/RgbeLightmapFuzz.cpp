// The ".hdr" lightmap reader over fuzzed files: header scan and pixels must never read outside
// the bytes, whatever the sizes say.
#include <cstdint>
#include <string_view>

#include "engine/core/errors/Errors.h"
#include "engine/renderer/world/RgbeLightmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const RgbeLightmap image = R_DecodeRgbeLightmap("maps/fuzz/lm_0000.hdr", {reinterpret_cast<const char*>(data), size});
        if (image.rgba.size() != 4 * static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            __builtin_trap();
    } catch (const Sys::DropErr&) {
    }
    return 0;
}
