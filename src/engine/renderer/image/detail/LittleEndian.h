#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian fields of image file headers. The caller has checked that the bytes exist.
[[nodiscard]] inline uint16_t ReadLittle16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

[[nodiscard]] inline uint32_t ReadLittle32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
