#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// The map file as the collision model reads it:
//
//   offset 0        identification (4 bytes, not tested)
//   offset 4        version (int32): 46 or 47
//   offset 8 + 8i   lump i: file offset (int32), length in bytes (int32), i = 0..16
//
// Every value is little-endian. A lump is an array of fixed-size records of int32 and float
// fields (entity text and visibility excepted); records are decoded field by field.
namespace Collision::detail {

enum class Lump : int {
    Entities = 0,
    Shaders = 1,
    Planes = 2,
    Nodes = 3,
    Leafs = 4,
    LeafSurfaces = 5,
    LeafBrushes = 6,
    Models = 7,
    Brushes = 8,
    BrushSides = 9,
    DrawVerts = 10,
    DrawIndexes = 11,
    Surfaces = 13,
    Visibility = 16,
};

inline constexpr int kLumpCount = 17;
inline constexpr size_t kHeaderSize = 8 + 8 * kLumpCount;
inline constexpr int32_t kVersionYkw = 47;
inline constexpr int32_t kVersionXv7 = 46;

// Record sizes of the lumps, in bytes.
inline constexpr size_t kShaderSize = 72;
inline constexpr size_t kPlaneSize = 16;
inline constexpr size_t kNodeSize = 36;
inline constexpr size_t kLeafSize = 48;
inline constexpr size_t kIndexSize = 4;
inline constexpr size_t kModelSize = 40;
inline constexpr size_t kBrushSize = 12;
inline constexpr size_t kBrushSideSize = 8;
inline constexpr size_t kDrawVertSize = 44;
inline constexpr size_t kSurfaceSize = 104;

// The lump's name in the loader's messages.
[[nodiscard]] std::string_view LumpName(Lump lump);

// One lump's bytes, cut into records of a fixed size. Field w of record r is the 32-bit word
// at byte 4 w of that record; callers keep w inside the record.
class LumpRecords {
public:
    LumpRecords(std::span<const uint8_t> bytes, size_t recordSize)
        : m_bytes(bytes)
        , m_recordSize(recordSize)
    {
    }

    // Whole records only: the loader refuses lumps with a partial one before reading.
    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(m_bytes.size() / m_recordSize); }
    [[nodiscard]] bool HasPartialRecord() const { return m_bytes.size() % m_recordSize != 0; }

    [[nodiscard]] int32_t Int(int32_t record, int word) const
    {
        uint32_t value = Word(record, word);
        return static_cast<int32_t>(value);
    }
    [[nodiscard]] float Float(int32_t record, int word) const
    {
        uint32_t bits = Word(record, word);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    [[nodiscard]] const uint8_t* RecordBytes(int32_t record) const
    {
        return m_bytes.data() + static_cast<size_t>(record) * m_recordSize;
    }

private:
    [[nodiscard]] uint32_t Word(int32_t record, int word) const
    {
        const uint8_t* p = RecordBytes(record) + 4 * word;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
            | static_cast<uint32_t>(p[3]) << 24;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_recordSize;
};

// A map file whose header and lump directory were read. Open drops ("CM_LoadMap: ...") when
// the file is too short for its header or a lump the collision model reads lies outside it.
class BspFile {
public:
    [[nodiscard]] static BspFile Open(std::string_view name, std::span<const uint8_t> file);

    [[nodiscard]] int32_t Version() const { return m_version; }
    [[nodiscard]] std::span<const uint8_t> Bytes(Lump lump) const;
    [[nodiscard]] LumpRecords Records(Lump lump, size_t recordSize) const { return {Bytes(lump), recordSize}; }

private:
    BspFile(std::span<const uint8_t> file, int32_t version)
        : m_file(file)
        , m_version(version)
    {
    }

    std::span<const uint8_t> m_file;
    int32_t m_version;
};

} // namespace Collision::detail
