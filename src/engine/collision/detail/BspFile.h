#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/formats/BspLumps.h"

// The map file as the collision model reads it; the header's layout is in BspLumps.h.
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

// A lump cut into its fixed-size records.
using LumpRecords = Bsp::LumpArray<uint8_t>;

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
