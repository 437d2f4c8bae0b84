#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/formats/ByteOrder.h"

// Little-endian fields of the map file, read at any alignment.
namespace Renderer::detail {

[[nodiscard]] inline std::int32_t ReadInt32(const std::byte* bytes)
{
    return static_cast<std::int32_t>(ByteOrder::ReadLittle32(bytes));
}

[[nodiscard]] inline float ReadFloat(const std::byte* bytes)
{
    return ByteOrder::ReadLittleFloat(bytes);
}

inline void ReadFloats(const std::byte* bytes, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = ReadFloat(bytes + 4 * i);
}

} // namespace Renderer::detail
