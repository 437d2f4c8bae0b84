#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/collision/Areas.h"
#include "engine/collision/CollisionModel.h"
#include "engine/collision/LeafQueries.h"
#include "engine/collision/LoadMap.h"
#include "engine/collision/testing/GameData.h"
#include "engine/core/errors/Errors.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"

namespace {

struct Seed {
    const char* pak;
    const char* map;
};
// Two real maps of the installed game data, one of each release.
constexpr Seed kSeeds[] = {
    {CollisionTest::kPak085, "maps/ps37ctf2.bsp"},
    {CollisionTest::kPak088, "maps/aggressor.bsp"},
};

std::vector<std::vector<uint8_t>> ReadSeeds()
{
    std::vector<std::vector<uint8_t>> maps;
    for (const Seed& seed : kSeeds) {
        FS::PakPath::LoadPak({"seed", "", std::nullopt, FS::PAK_ZIP, seed.pak}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
        std::string bytes = FS::PakPath::ReadFile(seed.map);
        maps.emplace_back(bytes.begin(), bytes.end());
        FS::PakPath::ClearPaks();
    }
    return maps;
}

int32_t Word(const std::vector<uint8_t>& file, size_t offset)
{
    int32_t value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

void SetWord(std::vector<uint8_t>& file, size_t offset, int32_t value)
{
    if (offset + 4 <= file.size())
        std::memcpy(file.data() + offset, &value, sizeof value);
}

// Inputs that start like a map file are taken whole. Others pick a real map and change it
// with 8-byte edits (kind, three position bytes, four value bytes), which reach past the
// header checks into the tables quickly:
//   kind 0: a word of the header or the lump directory is set to the value
//   kind 1: a word inside a lump is set to the value
//   kind 2: a word inside a lump moves by a small step (an index onto its table's edge)
//   kind 3: the file is cut short
std::vector<uint8_t> MapOf(const uint8_t* data, size_t size)
{
    static const std::vector<std::vector<uint8_t>> seeds = ReadSeeds();
    if (size >= 4 && std::memcmp(data, "IBSP", 4) == 0)
        return {data, data + size};
    std::vector<uint8_t> file = seeds[size > 0 ? data[0] % seeds.size() : 0];
    for (size_t i = 1; i + 8 <= size; i += 8) {
        const uint8_t* edit = data + i;
        int32_t value;
        std::memcpy(&value, edit + 4, sizeof value);
        uint32_t position = static_cast<uint32_t>(edit[1]) << 16 | edit[2] << 8 | edit[3];
        int lump = edit[1] % 17;
        // The seed's directory: edits of kind 0 may have moved a lump since.
        const std::vector<uint8_t>& seed = seeds[data[0] % seeds.size()];
        size_t lumpOffset = static_cast<uint32_t>(Word(seed, 8 + 8 * lump));
        size_t lumpWords = static_cast<uint32_t>(Word(seed, 12 + 8 * lump)) / 4;
        size_t at = lumpOffset + 4 * (lumpWords ? (static_cast<size_t>(edit[2]) << 8 | edit[3]) * 131 % lumpWords : 0);
        switch (edit[0] % 4) {
        case 0:
            SetWord(file, 4 + 4 * (position % 35), value);
            break;
        case 1:
            SetWord(file, at, value);
            break;
        case 2:
            if (at + 4 <= file.size())
                SetWord(file, at, static_cast<int32_t>(static_cast<uint32_t>(Word(file, at)) + static_cast<int8_t>(edit[4])));
            break;
        case 3:
            file.resize(file.size() - position % file.size());
            break;
        }
    }
    return file;
}

} // namespace

// Map files come from downloaded packages: loading any of them must fail cleanly, and every
// query of a loaded model must stay inside its tables.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file = MapOf(data, size);
    try {
        CM_LoadMapFromMemory("fuzz", file, size > 1 && data[1] % 7 == 0 ? "{\n\"perPolyCollision\" \"1\"\n}" : "");
    } catch (const Sys::DropErr&) {
        if (cm.numLeafs != 0)
            std::abort();
        return 0;
    }
    for (size_t i = 0; i + 12 <= size && i < 96; i += 12) {
        vec3_t point;
        std::memcpy(point, data + i, sizeof point);
        int leaf = CM_PointLeafnum(point);
        int area = CM_LeafArea(leaf);
        const uint8_t* row = CM_ClusterVisibility(CM_LeafCluster(leaf));
        if (cm.clusterBytes > 0)
            (void)row[cm.clusterBytes - 1];
        uint8_t bits[kMaxMapAreaBytes] = {};
        (void)CM_AreaBits(bits, area);
        if (area >= 0 && cm.numAreas > 1) {
            CM_AdjustAreaPortalState(area, cm.numAreas - 1, true);
            (void)CM_AreasConnected(area, cm.numAreas - 1);
        }
    }
    return 0;
}
