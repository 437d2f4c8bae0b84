/*
 * Checks a map file held in memory and hands out its lumps as byte ranges. BspFile::Open tests the
 * header's size, then each lump in kReadLumps, and drops at the first that lies outside the file.
 * Bytes reads the directory again and relies on those tests. The file is not copied, so its memory
 * must outlive the BspFile and the ranges taken from it.
 */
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
    // Reached only by a number cast to Lump that matches no enumerator.
    return "unknown";
}

BspFile BspFile::Open(std::string_view name, std::span<const uint8_t> file)
{
    // Must come first, because the version and the lump ranges are read out of the header.
    if (file.size() < Bsp::kHeaderSize)
        Sys::Drop("CM_LoadMap: %s is too short for a map header (%zu bytes)", name, file.size());
    BspFile bsp(file, Bsp::ReadVersion(file));
    for (Lump lump : kReadLumps) {
        const Bsp::LumpRange range = Bsp::ReadLumpRange(file, static_cast<int>(lump));
        if (!range.LiesInside(file.size()))
            Sys::Drop("CM_LoadMap: the %s lump of %s lies outside the file (offset %lld, length %lld, file %zu bytes)",
                LumpName(lump), name, static_cast<long long>(range.offset), static_cast<long long>(range.length),
                file.size());
    }
    return bsp;
}

// A lump added to the enum must also be added to kReadLumps, or its range arrives here unchecked.
std::span<const uint8_t> BspFile::Bytes(Lump lump) const
{
    // Open checked the range of every lump that is read.
    return Bsp::LumpBytes(m_file, Bsp::ReadLumpRange(m_file, static_cast<int>(lump)));
}

} // namespace Collision::detail
