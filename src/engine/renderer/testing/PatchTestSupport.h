#pragma once

// Helpers of the patch tests: the settings the grid code reads, hand-built control grids and
// vertex lumps, and the patch records of the real maps.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/world/PatchSurface.h"
#include "engine/renderer/world/WorldSurface.h"

namespace PatchTest {

// Sets a latched renderer setting at once, as the next renderer start would.
inline void SetSetting(const char* name, const char* value, const char* defaultValue, int flags)
{
    Cvar_Get(name, defaultValue, flags);
    Cvar::SetCheatsAllowed(true);
    Cvar_Set(name, value);
    Cvar_Get(name, defaultValue, flags);
    Cvar::SetCheatsAllowed(false);
    ASSERT_STREQ(Cvar_VariableString(name), value);
}

inline void SetStitchCurves(bool on)
{
    SetSetting("r_stitchCurves", on ? "1" : "0", "1", Cvar::Cheat | Cvar::LegacyLatch);
}

inline void SetSubdivisions(const char* value)
{
    SetSetting("r_subdivisions", value, "4", Cvar::LegacyLatch);
}

// A hunk for the grids of each test and the default settings.
class PatchFixture : public testing::Test {
protected:
    void SetUp() override
    {
        Hunk_Init(64);
        SetStitchCurves(true);
        SetSubdivisions("4");
    }
    void TearDown() override
    {
        SetStitchCurves(true);
        SetSubdivisions("4");
        Hunk_Shutdown();
    }
};

// One control point as the vertex lump stores it.
struct ControlPoint {
    float xyz[3];
    float st[2] = {0, 0};
    std::uint8_t color[4] = {255, 255, 255, 255};
};

// The 44-byte records of the points (this machine is little-endian, like the file format).
inline std::vector<std::byte> VertexLump(std::span<const ControlPoint> points)
{
    std::vector<std::byte> lump(points.size() * kVertexRecordSize);
    for (size_t i = 0; i < points.size(); ++i) {
        std::byte* record = lump.data() + i * kVertexRecordSize;
        std::memcpy(record, points[i].xyz, 12);
        std::memcpy(record + 12, points[i].st, 8);
        const float lightmap[2] = {0.25f, 0.75f};
        std::memcpy(record + 20, lightmap, 8);
        const float normal[3] = {0, 0, 1};
        std::memcpy(record + 28, normal, 12);
        std::memcpy(record + 40, points[i].color, 4);
    }
    return lump;
}

// A patch whose record bounds (and so LoD sphere) are the given ones.
inline PatchRecord Record(int width, int height, const float mins[3], const float maxs[3], int firstVertex = 0)
{
    PatchRecord record {firstVertex, width, height, {}};
    for (int i = 0; i < 3; ++i) {
        record.bounds[0][i] = mins[i];
        record.bounds[1][i] = maxs[i];
    }
    return record;
}

// The surfaces of a world that holds only the given payloads.
inline std::vector<worldSurface_t> Surfaces(size_t count)
{
    std::vector<worldSurface_t> surfaces(count);
    for (worldSurface_t& surface : surfaces)
        surface.viewCount = -1;
    return surfaces;
}

// The patches of one map file, read straight from its lumps: the vertex lump and each patch's
// record.
struct MapPatches {
    std::string name;
    std::vector<std::byte> vertices;
    std::vector<PatchRecord> patches;
};

inline std::int32_t Word(const std::string& file, size_t offset)
{
    std::int32_t value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

inline float FloatAt(const std::string& file, size_t offset)
{
    float value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

// Lumps are (offset, length) pairs after the 8-byte header: 10 vertices, 13 surfaces.
inline MapPatches ReadMapPatches(const std::string& name, const std::string& file)
{
    MapPatches map {name, {}, {}};
    constexpr size_t kSurfaceRecord = 104;
    const size_t vertexOffset = static_cast<size_t>(Word(file, 8 + 8 * 10));
    const size_t vertexLength = static_cast<size_t>(Word(file, 8 + 8 * 10 + 4));
    const size_t surfaceOffset = static_cast<size_t>(Word(file, 8 + 8 * 13));
    const size_t surfaceLength = static_cast<size_t>(Word(file, 8 + 8 * 13 + 4));
    EXPECT_LE(vertexOffset + vertexLength, file.size()) << name;
    EXPECT_LE(surfaceOffset + surfaceLength, file.size()) << name;
    const auto* bytes = reinterpret_cast<const std::byte*>(file.data());
    map.vertices.assign(bytes + vertexOffset, bytes + vertexOffset + vertexLength);
    for (size_t record = surfaceOffset; record + kSurfaceRecord <= surfaceOffset + surfaceLength; record += kSurfaceRecord) {
        if (Word(file, record + 8) != 2)
            continue;
        PatchRecord patch {Word(file, record + 12), Word(file, record + 96), Word(file, record + 100), {}};
        for (int i = 0; i < 3; ++i) {
            patch.bounds[0][i] = FloatAt(file, record + 60 + 4 * static_cast<size_t>(i));
            patch.bounds[1][i] = FloatAt(file, record + 72 + 4 * static_cast<size_t>(i));
        }
        map.patches.push_back(patch);
    }
    return map;
}

inline constexpr const char* kGamePaks[] = {
    "/usr/share/games/openarena/baseoa/pak6-patch085.pk3",
    "/usr/share/games/openarena/baseoa/pak6-patch088.pk3",
};

// Every map of the installed game data packages, each package read on its own.
inline std::vector<MapPatches> ReadAllMapPatches()
{
    std::vector<MapPatches> maps;
    for (const char* pak : kGamePaks) {
        FS::PakPath::LoadPak({"patches", "", std::nullopt, FS::PAK_ZIP, pak}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
        std::vector<std::string> names;
        for (const std::string& file : FS::PakPath::ListFiles("maps")) {
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".bsp") == 0)
                names.push_back("maps/" + file);
        }
        for (const std::string& name : names)
            maps.push_back(ReadMapPatches(name, FS::PakPath::ReadFile(name)));
        FS::PakPath::ClearPaks();
    }
    return maps;
}

} // namespace PatchTest
