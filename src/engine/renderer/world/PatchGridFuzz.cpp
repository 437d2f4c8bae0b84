#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/PatchStitch.h"
#include "engine/renderer/world/PatchSurface.h"
#include "engine/renderer/world/WorldSurface.h"

namespace {

// Reads the input front to back; past its end every read gives zero.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }

    float Float()
    {
        uint8_t bytes[4] = {Byte(), Byte(), Byte(), Byte()};
        float value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    // Mostly small multiples of 4, so that points of different patches meet; sometimes any
    // float at all (NaN, infinities, huge values).
    float Coordinate()
    {
        const uint8_t mode = Byte();
        if (mode >= 0xf0)
            return Float();
        return static_cast<float>(static_cast<int8_t>(Byte())) * 4.0f + static_cast<float>(mode % 3) * 0.05f;
    }

    // Mostly the odd sizes that real patches have, sometimes any byte.
    int Size()
    {
        const uint8_t b = Byte();
        if (b & 0x80)
            return static_cast<int8_t>(b);
        return 3 + 2 * (b % 11);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

void Append(std::vector<std::byte>& lump, const float xyz[3], const float st[2])
{
    std::byte record[kVertexRecordSize] = {};
    std::memcpy(record, xyz, 12);
    std::memcpy(record + 12, st, 8);
    lump.insert(lump.end(), record, record + kVertexRecordSize);
}

} // namespace

// Patches come from downloaded maps: any control grid must load or drop cleanly, and the
// stitching of any set of grids must end, stay within the grid limit and free what it replaced.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool hunkReady = [] {
        Hunk_Init(256);
        return true;
    }();
    (void)hunkReady;
    Hunk_Clear();

    Reader reader(data, size);
    const int patches = 1 + reader.Byte() % 6;
    std::vector<std::byte> lump;
    std::vector<PatchRecord> records;
    std::vector<std::vector<float>> previousRow;
    for (int p = 0; p < patches; ++p) {
        PatchRecord record {static_cast<int>(lump.size() / kVertexRecordSize), reader.Size(), reader.Size(), {}};
        // Most patches share one LoD sphere, so that they stitch.
        const float group = (reader.Byte() & 3) == 0 ? 64.0f : 128.0f;
        for (int i = 0; i < 3; ++i) {
            record.bounds[0][i] = -group;
            record.bounds[1][i] = group;
        }
        const bool shareEdge = reader.Byte() & 1;
        const int width = record.width > 0 && record.width <= kMaxPatchSize ? record.width : 3;
        const int height = record.height > 0 && record.height <= kMaxPatchSize ? record.height : 3;
        std::vector<std::vector<float>> firstRow;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                float xyz[3];
                const bool copied = row == 0 && shareEdge && static_cast<size_t>(column) < previousRow.size();
                for (int i = 0; i < 3; ++i)
                    xyz[i] = copied ? previousRow[static_cast<size_t>(column)][static_cast<size_t>(i)] : reader.Coordinate();
                const float st[2] = {reader.Coordinate(), reader.Coordinate()};
                if (row == 0)
                    firstRow.push_back({xyz[0], xyz[1], xyz[2]});
                Append(lump, xyz, st);
            }
        }
        previousRow = firstRow;
        records.push_back(record);
    }

    std::vector<worldSurface_t> surfaces(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        try {
            R_LoadPatchSurface("maps/fuzz.bsp", records[i], lump, surfaces[i]);
        } catch (const Sys::DropErr&) {
            if (surfaces[i].data)
                std::abort();
        }
    }
    // A world load that dropped keeps nothing; here the surviving grids go on, as the loader
    // would have them had their records been the only ones.
    std::vector<worldSurface_t> grids;
    for (const worldSurface_t& surface : surfaces) {
        if (surface.data)
            grids.push_back(surface);
    }
    R_FinishPatchSurfaces(grids);
    for (const worldSurface_t& surface : grids) {
        const auto* grid = reinterpret_cast<const gridSurface_t*>(surface.data);
        if (grid->width < 2 || grid->width > kMaxGridSize || grid->height < 2 || grid->height > kMaxGridSize)
            std::abort();
        if (grid->numVerts != grid->width * grid->height || grid->numTriangles != 2 * (grid->width - 1) * (grid->height - 1))
            std::abort();
    }
    return 0;
}
