#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Little-endian fields of the map file, read at any alignment.
namespace Renderer::detail {

[[nodiscard]] inline std::int32_t ReadInt32(const std::byte* bytes)
{
    std::uint32_t word = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
        | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return static_cast<std::int32_t>(word);
}

[[nodiscard]] inline float ReadFloat(const std::byte* bytes)
{
    const std::int32_t word = ReadInt32(bytes);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

inline void ReadFloats(const std::byte* bytes, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = ReadFloat(bytes + 4 * i);
}

} // namespace Renderer::detail
