#include "engine/collision/detail/BspFile.h"

#include "engine/core/errors/Errors.h"

namespace Collision::detail {

namespace {

// The lumps the collision model reads; the others (fogs, light maps, the light grid) belong
// to the renderer, which checks them itself.
constexpr Lump kReadLumps[] = {
    Lump::Entities, Lump::Shaders, Lump::Planes, Lump::Nodes, Lump::Leafs, Lump::LeafSurfaces, Lump::LeafBrushes,
    Lump::Models, Lump::Brushes, Lump::BrushSides, Lump::DrawVerts, Lump::DrawIndexes, Lump::Surfaces,
    Lump::Visibility,
};

int32_t HeaderWord(std::span<const uint8_t> file, size_t offset)
{
    return LumpRecords(file.subspan(offset, 4), 4).Int(0, 0);
}

} // namespace

std::string_view LumpName(Lump lump)
{
    switch (lump) {
    case Lump::Entities: return "entities";
    case Lump::Shaders: return "shaders";
    case Lump::Planes: return "planes";
    case Lump::Nodes: return "nodes";
    case Lump::Leafs: return "leafs";
    case Lump::LeafSurfaces: return "leaf surfaces";
    case Lump::LeafBrushes: return "leaf brushes";
    case Lump::Models: return "models";
    case Lump::Brushes: return "brushes";
    case Lump::BrushSides: return "brush sides";
    case Lump::DrawVerts: return "draw vertices";
    case Lump::DrawIndexes: return "draw indexes";
    case Lump::Surfaces: return "surfaces";
    case Lump::Visibility: return "visibility";
    }
    return "unknown";
}

BspFile BspFile::Open(std::string_view name, std::span<const uint8_t> file)
{
    if (file.size() < kHeaderSize)
        Sys::Drop("CM_LoadMap: %s is too short for a map header (%zu bytes)", name, file.size());
    BspFile bsp(file, HeaderWord(file, 4));
    for (Lump lump : kReadLumps) {
        size_t entry = 8 + 8 * static_cast<size_t>(lump);
        int64_t offset = HeaderWord(file, entry);
        int64_t length = HeaderWord(file, entry + 4);
        if (offset < 0 || length < 0 || offset + length > static_cast<int64_t>(file.size()))
            Sys::Drop("CM_LoadMap: the %s lump of %s lies outside the file (offset %lld, length %lld, file %zu bytes)",
                LumpName(lump), name, static_cast<long long>(offset), static_cast<long long>(length), file.size());
    }
    return bsp;
}

std::span<const uint8_t> BspFile::Bytes(Lump lump) const
{
    size_t entry = 8 + 8 * static_cast<size_t>(lump);
    // Open checked the range of every lump that is read.
    return m_file.subspan(static_cast<size_t>(HeaderWord(m_file, entry)), static_cast<size_t>(HeaderWord(m_file, entry + 4)));
}

} // namespace Collision::detail
