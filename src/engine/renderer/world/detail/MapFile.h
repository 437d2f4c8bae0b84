#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/core/errors/Errors.h"
#include "engine/core/formats/BspLumps.h"
#include "engine/renderer/world/detail/FileRecords.h"

namespace Renderer::detail {

enum MapLump : int {
    kEntitiesLump = 0,
    kShadersLump = 1,
    kPlanesLump = 2,
    kNodesLump = 3,
    kLeavesLump = 4,
    kLeafSurfacesLump = 5,
    kModelsLump = 7,
    kBrushesLump = 8,
    kBrushSidesLump = 9,
    kVerticesLump = 10,
    kIndicesLump = 11,
    kFogsLump = 12,
    kSurfacesLump = 13,
    kLightmapsLump = 14,
    kLightGridLump = 15,
    kVisibilityLump = 16,
};

// The map file in memory and its lump directory; every lump is checked against the file
// before it is handed out.
class MapFile {
public:
    MapFile(const char* name, std::span<const std::byte> bytes) : m_name(name), m_bytes(bytes) {}

    [[nodiscard]] const char* Name() const { return m_name; }
    [[nodiscard]] std::span<const std::byte> Bytes() const { return m_bytes; }

    // The lump's bytes: its range must lie in the file and its length be a whole number of
    // records.
    [[nodiscard]] std::span<const std::byte> Lump(int lump, std::size_t recordSize) const
    {
        const Bsp::LumpRange range = Bsp::ReadLumpRange(m_bytes, lump);
        if (!range.LiesInside(m_bytes.size()))
            Sys::Drop("LoadMap: funny lump size in %s", m_name);
        const std::span<const std::byte> bytes = Bsp::LumpBytes(m_bytes, range);
        if (Bsp::LumpArray(bytes, recordSize).HasPartialElement())
            Sys::Drop("LoadMap: funny lump size in %s", m_name);
        return bytes;
    }

private:
    const char* m_name;
    std::span<const std::byte> m_bytes;
};

} // namespace Renderer::detail
