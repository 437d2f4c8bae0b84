/*
 * Finds records in a map file by going through the lump directory in its header. A lump number
 * leads to a byte offset, a fixed record size times the index is added, and the record is copied
 * out. Indexes and the file's length are taken as given, so callers pass a whole file and stay
 * inside each lump.
 */
#pragma once

// The surface, vertex and index records of a map file read straight from its bytes, for
// comparing what the world loader made with what the file holds.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace Renderer::Test {

class MapFileRecords {
public:
    explicit MapFileRecords(std::string bytes) : m_bytes(std::move(bytes)) {}

    struct Surface {
        int shader, fog, kind, firstVertex, numVerts, firstIndex, numIndexes, lightmap;
    };
    struct Vertex {
        float xyz[3];
        float st[2];
        float lightmap[2];
        float normal[3];
        uint8_t color[4];
    };

    [[nodiscard]] int ShaderSurfaceFlags(int shader) const
    {
        int32_t flags;
        // Shader records are 72 bytes with the flags at byte 64, so shader 2 is read at 2 * 72 +
        // 64 = 208 within lump 1.
        std::memcpy(&flags, At(1, 72 * shader + 64), sizeof flags);
        return flags;
    }
    [[nodiscard]] int NumSurfaces() const { return LumpLength(13) / 104; }
    [[nodiscard]] Surface SurfaceAt(int i) const
    {
        Surface surface;
        // Records lie 104 bytes apart, but just the leading eight ints, 32 bytes, are copied.
        std::memcpy(&surface, At(13, 104 * i), sizeof surface);
        return surface;
    }
    [[nodiscard]] Vertex VertexAt(int i) const
    {
        Vertex vertex;
        std::memcpy(&vertex, At(10, 44 * i), sizeof vertex);
        return vertex;
    }
    [[nodiscard]] int32_t IndexAt(int i) const
    {
        int32_t index;
        std::memcpy(&index, At(11, 4 * i), sizeof index);
        return index;
    }

    [[nodiscard]] int32_t LeafSurfaceAt(int i) const
    {
        int32_t surface;
        std::memcpy(&surface, At(5, 4 * i), sizeof surface);
        return surface;
    }

private:
    [[nodiscard]] int32_t Word(int offset) const
    {
        int32_t word;
        // Copied rather than cast, since an offset into the string need not be aligned for an int.
        std::memcpy(&word, m_bytes.data() + offset, sizeof word);
        return word;
    }
    [[nodiscard]] int LumpLength(int lump) const { return Word(12 + 8 * lump); }
    // Directory entries are offset and length pairs from byte 8: lump 13 has its offset at 112 and
    // its length at 116.
    [[nodiscard]] const char* At(int lump, int offset) const { return m_bytes.data() + Word(8 + 8 * lump) + offset; }

    std::string m_bytes;
};
// The records are filled by copying sizeof bytes, so padding or an added field would shift what is
// read.
static_assert(sizeof(MapFileRecords::Surface) == 32 && sizeof(MapFileRecords::Vertex) == 44);

} // namespace Renderer::Test
