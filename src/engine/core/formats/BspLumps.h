#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/formats/ByteOrder.h"

// The header of a map file, as the collision model and the renderer both read it:
//
//   offset 0        identification (4 bytes, not tested)
//   offset 4        version (int32): 46 or 47
//   offset 8 + 8i   lump i: file offset (int32), length in bytes (int32), i = 0..16
//
// A lump is an array of fixed-size elements of little-endian int32 and float fields (entity
// text and visibility excepted). Nothing here fails: each reader checks what it reads and
// words its own message.
namespace Bsp {

inline constexpr int kLumpCount = 17;
inline constexpr size_t kVersionEnd = 8;
inline constexpr size_t kHeaderSize = 8 + 8 * kLumpCount;
inline constexpr int32_t kVersionYkw = 47;
inline constexpr int32_t kVersionXv7 = 46;

// The file holds at least kVersionEnd bytes.
template <ByteOrder::ByteLike Byte>
[[nodiscard]] int32_t ReadVersion(std::span<const Byte> file)
{
    return static_cast<int32_t>(ByteOrder::ReadLittle32(file.data() + 4));
}

// A lump's directory entry, widened so that offset + length cannot overflow.
struct LumpRange {
    int64_t offset;
    int64_t length;

    [[nodiscard]] bool LiesInside(size_t fileSize) const
    {
        return offset >= 0 && length >= 0 && offset + length <= static_cast<int64_t>(fileSize);
    }
};

// The file holds the whole header (kHeaderSize bytes); lump is below kLumpCount.
template <ByteOrder::ByteLike Byte>
[[nodiscard]] LumpRange ReadLumpRange(std::span<const Byte> file, int lump)
{
    const Byte* entry = file.data() + 8 + 8 * static_cast<size_t>(lump);
    const auto offset = static_cast<int32_t>(ByteOrder::ReadLittle32(entry));
    const auto length = static_cast<int32_t>(ByteOrder::ReadLittle32(entry + 4));
    return {offset, length};
}

// The lump's bytes; its range lies inside the file.
template <ByteOrder::ByteLike Byte>
[[nodiscard]] std::span<const Byte> LumpBytes(std::span<const Byte> file, LumpRange range)
{
    return file.subspan(static_cast<size_t>(range.offset), static_cast<size_t>(range.length));
}

// One lump's bytes, cut into elements of a fixed size. Field w of element e is the 32-bit word
// at byte 4 w of that element; callers keep w inside the element.
template <ByteOrder::ByteLike Byte>
class LumpArray {
public:
    LumpArray(std::span<const Byte> bytes, size_t elementSize)
        : m_bytes(bytes)
        , m_elementSize(elementSize)
    {
    }

    // Whole elements only: readers refuse a lump with a partial one before reading it.
    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(m_bytes.size() / m_elementSize); }
    [[nodiscard]] bool HasPartialElement() const { return m_bytes.size() % m_elementSize != 0; }

    [[nodiscard]] const Byte* ElementBytes(int32_t element) const
    {
        return m_bytes.data() + static_cast<size_t>(element) * m_elementSize;
    }
    [[nodiscard]] int32_t Int(int32_t element, int word) const
    {
        return static_cast<int32_t>(ByteOrder::ReadLittle32(ElementBytes(element) + 4 * word));
    }
    [[nodiscard]] float Float(int32_t element, int word) const
    {
        return ByteOrder::ReadLittleFloat(ElementBytes(element) + 4 * word);
    }

private:
    std::span<const Byte> m_bytes;
    size_t m_elementSize;
};

} // namespace Bsp
