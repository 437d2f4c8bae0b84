// Planes, tree, visibility, fogs and lighting modes of loaded worlds.
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"

namespace {

using namespace Renderer::Test;

// Lists in ascending order the clusters whose bits are set in one visibility row. Bits count from
// the low end of each byte, so cluster 10 is bit 2 of byte 1 (mask 0x04). The row must hold at
// least numClusters bits, and set bits past them are not reported.
std::vector<int> RowClusters(const std::uint8_t* row, int numClusters)
{
    std::vector<int> clusters;
    for (int c = 0; c < numClusters; ++c) {
        if (row[c >> 3] & (1 << (c & 7)))
            clusters.push_back(c);
    }
    return clusters;
}

// Spells a lump as hex digits for a visibility.bytes edit: the words first, each with its lowest
// byte first as the file stores them, then the raw bytes. 402 is 0x192 and becomes 92010000.
std::string HexWords(const std::vector<std::int32_t>& words, const std::vector<std::uint8_t>& bytes)
{
    std::string hex;
    // Two hex digits and the terminator.
    char digits[3];
    for (std::int32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            // The mask drops the copies of the sign bit that shifting a negative word brings in,
            // so each byte prints as two digits.
            std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(word >> (8 * i)) & 0xFF);
            hex += digits;
        }
    }
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// Starts each test with one pak loaded; a test then loads the map it needs.
class WorldRecords : public WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        LoadLegacyPak(kPak088);
    }
    // Usable only after a Load that returned an empty message, because the state's world pointer
    // is null until a load completes.
    const bspWorld_t& World() { return *R_WorldState().world; }
};

// Types 0 to 2 need a component of exactly 1 on that axis, 4 is the zero normal and 3 the rest,
// including -1 on an axis. Sign bit k is set when component k is negative: (0, -0.6, -0.8) gives 2
// + 4 = 6.
TEST_F(WorldRecords, PlaneTypesAndSignBits)
{
    struct Case {
        float normal[3];
        int type;
        int signbits;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0, 0}, {{0, 1, 0}, 1, 0}, {{0, 0, 1}, 2, 0}, {{-1, 0, 0}, 3, 1}, {{0, 0, 0}, 4, 0},
        {{0.6f, -0.8f, 0}, 3, 2}, {{0.99999994f, 0, 0}, 3, 0}, {{0, -0.6f, -0.8f}, 3, 6},
    };
    // The first word of an edit line names the copy, here maps/x.bsp; the edits follow on the same
    // line.
    std::string ops = "x";
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 3; ++k)
            ops += " planes.float=" + std::to_string(i) + "," + std::to_string(k) + "," + std::to_string(cases[i].normal[k]);
    }
    // to_string keeps six decimals: the almost-unit case goes in exactly.
    ops += " planes.int=6,0,1065353215";
    const MapCopies copies(kPak088, "maps/aggressor.bsp", ops + "\n");
    copies.Load();
    ASSERT_EQ(Load("maps/x.bsp").first, "");
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(World().planes[i].type, cases[i].type);
        EXPECT_EQ(World().planes[i].signbits, cases[i].signbits);
    }
}

// Checks the child pointers against the raw file. Leaves lie behind the decision nodes in one
// array, and a negative child counts them from -1: child -1 is nodes[numDecisionNodes], child -2
// the one after it.
TEST_F(WorldRecords, ChildrenResolveToNodesAndLeaves)
{
    ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
    const std::string file = FS::PakPath::ReadFile("maps/aggressor.bsp");
    std::int32_t offset;
    // The lump directory starts at byte 8 with 8 bytes per lump, the offset first; lump 3 holds
    // the nodes.
    std::memcpy(&offset, file.data() + 8 + 8 * 3, 4);
    for (int i = 0; i < World().numDecisionNodes; ++i) {
        for (int j = 0; j < 2; ++j) {
            std::int32_t child;
            // A node record has 36 bytes, with its two children at bytes 4 and 8.
            std::memcpy(&child, file.data() + offset + 36 * i + 4 + 4 * j, 4);
            const bspTreeNode_t* expected = child >= 0 ? &World().nodes[child] : &World().nodes[World().numDecisionNodes - 1 - child];
            EXPECT_EQ(World().nodes[i].children[j], expected) << i;
            EXPECT_EQ(expected->contents, child >= 0 ? -1 : 0);
        }
    }
}

TEST_F(WorldRecords, WithoutVisibilityClustersComeFromTheLeaves)
{
    // Leaf 0 has cluster -1 in the file; the largest cluster moves up to 500.
    const MapCopies copies(kPak088, "maps/aggressor.bsp", "x visibility.drop leafs.int=5,0,500 leafs.int=0,0,-1\n");
    copies.Load();
    ASSERT_EQ(Load("maps/x.bsp").first, "");
    // Without the lump there are no rows to point at, and the cluster count is the largest leaf
    // cluster plus one: 500 gives 501.
    EXPECT_EQ(World().vis, nullptr);
    EXPECT_EQ(World().visTwoStep, nullptr);
    EXPECT_EQ(World().numClusters, 501);
    // 512 bytes of 0xFF: 501 rounded up to a multiple of 64.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(World().novis[i], 0xFF) << i;
}

// A widened row is the cluster's own row joined with the rows of the clusters it sees. Row 0 sees
// 1, and row 1 sees 2, so row 0 widens to 1 and 2; row 2 is empty, so row 1 stays at 2.
TEST_F(WorldRecords, WidenedRowsTakeTheRowsOfTheClustersSeen)
{
    // 402 clusters of 56-byte rows: row 0 sees 1, row 1 sees 2, and a bit beyond the clusters.
    std::vector<std::uint8_t> rows(402 * 56, 0);
    rows[0] = 0x02;
    rows[56] = 0x04;
    rows[56 + 51] = 0x80; // cluster 415, which does not exist
    const MapCopies copies(kPak088, "maps/aggressor.bsp", "x visibility.bytes=" + HexWords({402, 56}, rows) + "\n");
    copies.Load();
    ASSERT_EQ(Load("maps/x.bsp").first, "");
    EXPECT_EQ(RowClusters(World().visTwoStep, 402), (std::vector<int> {1, 2}));
    EXPECT_EQ(RowClusters(World().visTwoStep + 56, 402), (std::vector<int> {2}));
    // Byte 51 covers clusters 408 to 415, all past the last cluster 401, so the stray bit must be
    // gone.
    EXPECT_EQ(World().visTwoStep[56 + 51], 0);
}

// The map tool prints one line per cluster with the numbers its widened row should contain.
TEST_F(WorldRecords, WidenedRowsOfARealMapMatchTheReference)
{
    ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
    std::istringstream lines(MapTool({"vistwostep", MapSource(kPak088, "maps/aggressor.bsp")}));
    std::string line;
    int r = 0;
    for (; std::getline(lines, line); ++r) {
        std::istringstream words(line);
        std::vector<int> expected;
        for (int c; words >> c;)
            expected.push_back(c);
        ASSERT_EQ(RowClusters(World().visTwoStep + r * World().clusterBytes, World().numClusters), expected) << r;
    }
    // Also fails when the tool prints too little, which the loop alone would let pass.
    EXPECT_EQ(r, 402);
}

TEST_F(WorldRecords, GivenRowsReplaceTheFilesAndMustCoverThem)
{
    std::vector<std::uint8_t> rows(402 * 56, 0);
    rows[0] = 0x20; // row 0 sees cluster 5
    // One byte short of 402 rows of 56 bytes, so the load must refuse them.
    RE_SetWorldVisData(rows.data(), rows.size() - 1);
    EXPECT_THAT(Load("maps/aggressor.bsp").first, testing::HasSubstr("lacks rows of maps/aggressor.bsp"));
    Restart();
    RE_SetWorldVisData(rows.data(), rows.size());
    ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
    // The world points at the caller's buffer itself, so the rows have to outlive their use.
    EXPECT_EQ(World().vis, rows.data());
    // Row 5 is empty, so widening adds nothing to row 0.
    EXPECT_EQ(RowClusters(World().visTwoStep, 402), (std::vector<int> {5}));
}

TEST_F(WorldRecords, FogVolumes)
{
    FS::PakPath::ClearPaks();
    LoadLegacyPak(kPak085);
    LoadLegacyPak(kPak088);
    // Record counts by lump name, taken from the unedited map, so that the edits below can aim at
    // the exact limits.
    const std::map<std::string, long> counts = [] {
        std::map<std::string, long> sizes;
        std::istringstream lines(MapTool({"counts", MapSource(kPak088, "maps/oa_koth1.bsp")}));
        std::string name;
        long records = 0;
        long bytes = 0;
        while (lines >> name >> records >> bytes)
            sizes[name] = records;
        return sizes;
    }();
    const long sides = counts.at("brushsides");
    const long brushes = counts.at("brushes");
    // Fog 0 on brush 0 whose first side is set; fog 1 fills the world.
    struct Copy {
        std::string ops;
        std::string message;
    };
    // Int 16 of a fog record is its brush, with -1 for a fog that fills the world, and int 17 its
    // visible side. A fog brush needs six sides from its first one on, so sides - 6 is the last
    // start that fits and sides - 5 the first that fails. The copies with an empty message must
    // load.
    const std::vector<Copy> copies = {
        {"fogs.int=0,16," + std::to_string(brushes), "fog brushNumber out of range"},
        {"fogs.int=0,16,-2", "fog brushNumber out of range"},
        {"fogs.int=0,16,0 brushes.int=0,0," + std::to_string(sides - 5), "fog brush sideNumber out of range"},
        {"fogs.int=0,16,0 brushes.int=0,0,-1", "fog brush sideNumber out of range"},
        {"fogs.int=0,16,0 brushes.int=0,0," + std::to_string(sides - 6) + " fogs.int=0,17,5 fogs.int=1,16,-1 fogs.int=1,17,0"
            // fog 0's shader renamed to one that no surface asks for
            " fogs.int=0,0,1735353978", ""},
        {"fogs.int=0,16,0 brushes.int=0,0," + std::to_string(sides - 6) + " fogs.int=0,17,6", ""},
        {"fogs.int=0,16,0 brushes.int=0,0,0 brushsides.int=3,0," + std::to_string(counts.at("planes")),
            "LoadMap: brush side 3 has plane " + std::to_string(counts.at("planes")) + " out of range in maps/c6.bsp"},
    };
    std::string batch;
    for (size_t i = 0; i < copies.size(); ++i)
        batch += "c" + std::to_string(i) + " " + copies[i].ops + "\n";
    // Copy i becomes maps/c<i>.bsp, so the order of the list matters: c4 and c5 are loaded again
    // below, and the last message names c6.
    const MapCopies package(kPak088, "maps/oa_koth1.bsp", batch);
    package.Load();
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i].ops);
        Restart();
        EXPECT_EQ(Load("maps/c" + std::to_string(i) + ".bsp").first, copies[i].message);
    }

    // The accepted copies, checked against the file's own records.
    Restart();
    ASSERT_EQ(Load("maps/c4.bsp").first, "");
    const std::string file = FS::PakPath::ReadFile("maps/c4.bsp");
    // Reads the 32-bit value at a byte position within a lump, finding the lump through the
    // directory.
    const auto word = [&](int lump, long at) {
        std::int32_t offset;
        std::int32_t value;
        std::memcpy(&offset, file.data() + 8 + 8 * lump, 4);
        std::memcpy(&value, file.data() + offset + at, 4);
        return value;
    };
    // A plane record has 16 bytes: the normal at k 0 to 2 and the distance at k 3.
    const auto planeFloat = [&](int plane, int k) {
        std::int32_t value = word(2, 16L * plane + 4 * k);
        float f;
        std::memcpy(&f, &value, 4);
        return f;
    };
    // Fog 0 of the file is fogs[1], since index 0 means no fog.
    const fogVolume_t& fog = World().fogs[1];
    EXPECT_EQ(World().numFogs, 5);
    for (int k = 0; k < 3; ++k) {
        // Sides come in pairs per axis, the minimum first. The minimum side's normal points down
        // the axis, so its distance is negated: a distance of 64 there means a minimum of -64.
        EXPECT_EQ(fog.bounds[0][k], -planeFloat(word(9, 8 * (sides - 6 + 2 * k)), 3));
        EXPECT_EQ(fog.bounds[1][k], planeFloat(word(9, 8 * (sides - 6 + 2 * k + 1)), 3));
    }
    ASSERT_TRUE(fog.hasSurface);
    // Visible side 5 of a brush starting at sides - 6 is the last side of the lump. The fog
    // surface is that side's plane with all four numbers negated.
    const int visiblePlane = word(9, 8 * (sides - 1));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(fog.surface[k], -planeFloat(visiblePlane, k)) << k;

    std::int32_t fogOffset;
    std::memcpy(&fogOffset, file.data() + 8 + 8 * 12, 4);
    char name[64];
    std::memcpy(name, file.data() + fogOffset, 64);
    name[63] = '\0';
    const shader_t* shader = R_FindShader(name, SHADER_3D_DYNAMIC, 1);
    EXPECT_EQ(shader->shaderType, SHADER_3D_DYNAMIC);
    EXPECT_THAT(std::string(name), testing::StartsWith("zfog"));
    // Distances below 1 count as 1, so the scale does not exceed 0.125; a distance of 512 gives
    // 0.125 / 512.
    EXPECT_FLOAT_EQ(fog.tcScale, 0.125f / std::fmax(1.0f, shader->fogParms.fogDistanceToOpaque));
    EXPECT_EQ(fog.color[3], 1.0f);

    // Fog 1 of the file has brush -1: it gets fixed bounds and no surface, and its colour goes to
    // the world with the opaque distance as fourth component.
    const fogVolume_t& global = World().fogs[2];
    EXPECT_EQ(World().globalFog, 2);
    EXPECT_FALSE(global.hasSurface);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(global.bounds[0][k], -131072.0f);
        EXPECT_EQ(global.bounds[1][k], 131072.0f);
        EXPECT_EQ(World().globalFogColor[k], global.fogParms.fogColor[k]);
    }
    EXPECT_EQ(World().globalFogColor[3], global.fogParms.fogDistanceToOpaque);
    EXPECT_FLOAT_EQ(global.tcScale, 0.125f / std::fmax(1.0f, global.fogParms.fogDistanceToOpaque));

    Restart();
    ASSERT_EQ(Load("maps/c5.bsp").first, "");
    // Visible side 6 lies past the six sides of the brush; the map still loads, but the fog has no
    // surface.
    EXPECT_FALSE(World().fogs[1].hasSurface);
}

// Each row gives the requested mode, the data present and the modes expected. A request falls back
// when its data is missing: light maps (3) or the grid (2) become vertex light (1) for the world,
// and models drop from grid light to fullbright. Deluxe modes need both their data and the
// setting.
TEST(WorldLightingModes, FromTheLightDataAndTheSettings)
{
    struct Case {
        int lightMode;
        bool lightmaps, deluxeMaps, grid1, grid2, deluxeSetting;
        int world, worldDeluxe, model, modelDeluxe;
    };
    const Case cases[] = {
        {0, true, true, true, true, true, 0, 0, 0, 0},
        {3, false, false, true, false, false, 1, 0, 2, 0},
        {3, true, false, true, false, false, 3, 0, 2, 0},
        {3, true, true, true, true, true, 3, 2, 2, 1},
        {3, true, true, false, false, true, 3, 2, 0, 0},
        {2, true, false, true, false, false, 2, 0, 2, 0},
        {2, true, false, false, false, false, 1, 0, 0, 0},
        {1, true, false, true, true, false, 1, 0, 2, 0},
        {1, true, false, true, true, true, 1, 0, 2, 1},
    };
    // Only whether a light-grid image exists matters here.
    static int stand;
    image_t* image = reinterpret_cast<image_t*>(&stand);
    for (const Case& row : cases) {
        SCOPED_TRACE(&row - cases);
        // Has to come before the row's values, because it overwrites the light mode and the deluxe
        // setting with those of the renderer.
        R_InitWorldState();
        WorldState& state = R_WorldState();
        state.configuredLightMode = row.lightMode;
        state.worldHasLightmaps = row.lightmaps;
        state.worldHasDeluxeMaps = row.deluxeMaps;
        state.lightGrid1Image = row.grid1 ? image : nullptr;
        state.lightGrid2Image = row.grid2 ? image : nullptr;
        state.deluxeMappingEnabled = row.deluxeSetting;
        R_SetWorldLightingModes();
        EXPECT_EQ(state.worldLightingMode, row.world);
        EXPECT_EQ(state.worldDeluxeMode, row.worldDeluxe);
        EXPECT_EQ(state.modelLightingMode, row.model);
        EXPECT_EQ(state.modelDeluxeMode, row.modelDeluxe);
    }
    // Two overbright bits scale light by 1 << 2 = 4, with 0.25 as the inverse. With legacy
    // clamping the loader shifts the colours themselves, so both scales stay 1.
    for (const bool legacy : {false, true}) {
        R_Overbright() = {2, legacy};
        R_SetWorldLightingModes();
        EXPECT_EQ(R_WorldState().mapLightScale, legacy ? 1.0f : 4.0f);
        EXPECT_EQ(R_WorldState().mapInverseLightScale, legacy ? 1.0f : 0.25f);
    }
    R_Overbright() = {};
    R_InitWorldState();
}

} // namespace
