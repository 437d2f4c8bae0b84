#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Fields of the files we read (maps, images, sounds, zip records) are stored least significant
// byte first. They are read here, byte by byte, so that no loader depends on the host's byte
// order or on the field's alignment. The caller has checked that the bytes exist.
namespace ByteOrder {

template <typename Byte>
concept ByteLike = sizeof(Byte) == 1 && (std::is_integral_v<Byte> || std::is_same_v<Byte, std::byte>);

template <std::unsigned_integral Value, ByteLike Byte>
[[nodiscard]] constexpr Value ReadLittle(const Byte* bytes)
{
    Value value = 0;
    for (size_t i = 0; i < sizeof(Value); i++)
        value |= static_cast<Value>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return value;
}

template <ByteLike Byte>
[[nodiscard]] constexpr uint16_t ReadLittle16(const Byte* bytes)
{
    return ReadLittle<uint16_t>(bytes);
}

template <ByteLike Byte>
[[nodiscard]] constexpr uint32_t ReadLittle32(const Byte* bytes)
{
    return ReadLittle<uint32_t>(bytes);
}

template <ByteLike Byte>
[[nodiscard]] constexpr uint64_t ReadLittle64(const Byte* bytes)
{
    return ReadLittle<uint64_t>(bytes);
}

// An IEEE 754 single stored as a little-endian 32-bit word.
template <ByteLike Byte>
[[nodiscard]] constexpr float ReadLittleFloat(const Byte* bytes)
{
    return std::bit_cast<float>(ReadLittle32(bytes));
}

} // namespace ByteOrder
