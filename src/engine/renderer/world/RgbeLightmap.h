#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// A float lightmap of the ".hdr" variant that map compilers write: a text header with the
// format line and the size line "-Y <width> +X <height>", then width × height pixels of three
// little-endian 32-bit floats.
struct RgbeLightmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // 8 bits a channel, hue kept where a channel passes 255
};

// Decodes the whole file text; warns about each unexpected header token and drops for a
// missing format, a size that is not positive or pixels the file does not hold.
[[nodiscard]] RgbeLightmap R_DecodeRgbeLightmap(const char* path, std::string_view text);
