// Cube probe placing and lookups: the hash, a real map against a reading of the file written
// from its layout, and small worlds of leaves placed where one rule decides.
#include "engine/renderer/world/CubeProbes.h"

#include <array>
#include <deque>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/frontend/CubeMapBuild.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

using namespace Renderer::Test;
using Point = std::array<float, 3>;

// The expected chains pin exact hash values: a coordinate from 0 up to 256 floors to cell 0, 260
// to cell 1 and -10 to cell -1. For cell (0, 0, 0) the mixing ends at 2^32 - 2, whose remainder by
// 7919 is 2616.
TEST(CubeProbes, HashSharesAChainWithinACellOnly)
{
    const struct {
        Point position;
        int chain;
    } cases[] = {
        {{0, 0, 0}, 2616}, {{250, 0, 0}, 2616}, {{100, 100, 100}, 2616}, {{255.99f, 255.99f, 255.99f}, 2616},
        {{260, 0, 0}, 7540}, {{-10, 0, 0}, 1004}, {{-1e30f, 1e30f, 3e38f}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position[0] << ' ' << c.position[1] << ' ' << c.position[2]);
        const int chain = R_CubeProbeHash(c.position.data());
        // A chain of -1 marks a case without a pinned value; the huge coordinates only have to
        // land inside the table.
        if (c.chain >= 0) {
            EXPECT_EQ(chain, c.chain);
        }
        EXPECT_GE(chain, 0);
        EXPECT_LT(chain, kCubeProbeHashSize);
    }
}

// Leaves of one world, each with its bounds and one surface of the given kind.
class LeafWorld {
public:
    // The box reaches 8 units each way, so its middle, where a probe would go, is the given
    // centre.
    void AddLeaf(Point centre, SurfaceType kind = SurfaceType::Face, int area = 0)
    {
        // The surface keeps a pointer to this payload, which holds because a deque does not move
        // its elements when it grows at the end.
        SurfaceType& payload = m_payloads.emplace_back(kind);
        worldSurface_t& surface = m_surfaces.emplace_back();
        surface.data = &payload;
        bspTreeNode_t& leaf = m_leaves.emplace_back();
        leaf.area = area;
        for (int k = 0; k < 3; ++k) {
            leaf.mins[k] = centre[static_cast<size_t>(k)] - 8;
            leaf.maxs[k] = centre[static_cast<size_t>(k)] + 8;
        }
        // Leaf n uses entry n alone, matching the order in which World() lists the surfaces.
        leaf.firstMarkSurface = static_cast<int>(m_leaves.size()) - 1;
        leaf.numMarkSurfaces = 1;
    }
    // Call after the last AddLeaf: the record points into m_leaves, which another leaf may move.
    // The pointers are set afresh on each call.
    const bspWorld_t& World()
    {
        m_entries.clear();
        for (worldSurface_t& surface : m_surfaces)
            m_entries.push_back(&surface);
        m_world.numNodes = static_cast<int>(m_leaves.size());
        m_world.nodes = m_leaves.data();
        m_world.markSurfaces = m_entries.data();
        return m_world;
    }

private:
    std::deque<SurfaceType> m_payloads;
    std::deque<worldSurface_t> m_surfaces;
    std::vector<bspTreeNode_t> m_leaves;
    std::vector<worldSurface_t*> m_entries;
    bspWorld_t m_world {};
};

std::vector<Point> Origins()
{
    std::vector<Point> origins;
    for (const cubeProbe_t* probe : R_CubeProbeList())
        origins.push_back({probe->origin[0], probe->origin[1], probe->origin[2]});
    return origins;
}

// The probe store outlives a test, so each test of this fixture empties it for the next one.
class CubeProbePlacing : public testing::Test {
protected:
    void TearDown() override { R_ClearCubeProbes(); }
};

// In the second case the centres differ by 173.3 on each axis, 300 in all, so both stay. The pair
// at x 250 and 260 falls into two chains, and the spacing check looks at one. In the last case the
// later two centres are 346 apart, yet each is 173 from the first, which keeps both out.
TEST_F(CubeProbePlacing, KeepsProbesOfAChain256UnitsApart)
{
    const struct {
        const char* name;
        std::vector<Point> centres;
        std::vector<Point> probes;
    } cases[] = {
        {"200 apart in one cell", {{10, 10, 10}, {210, 10, 10}}, {{10, 10, 10}}},
        {"300 apart in one cell", {{10, 10, 10}, {183.3f, 183.3f, 183.3f}}, {{10, 10, 10}, {183.3f, 183.3f, 183.3f}}},
        {"10 apart across a cell boundary", {{250, 0, 0}, {260, 0, 0}}, {{250, 0, 0}, {260, 0, 0}}},
        {"the first of three in one cell", {{100, 100, 100}, {0, 0, 0}, {200, 200, 200}}, {{100, 100, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeafWorld world;
        for (const Point& centre : c.centres)
            world.AddLeaf(centre);
        // Placing clears the store itself, so no case sees the probes of the one before.
        R_PlaceCubeProbes(world.World());
        EXPECT_EQ(Origins(), c.probes);
    }
}

TEST_F(CubeProbePlacing, AWorldWithoutDrawableLeavesGetsOneProbeNoLookupFinds)
{
    LeafWorld world;
    // Each leaf fails one rule: Flare and Bad are not drawable kinds, and area -1 rules out a leaf
    // even with a Face.
    world.AddLeaf({300, 300, 300}, SurfaceType::Flare);
    world.AddLeaf({0, 0, 0}, SurfaceType::Face, -1);
    world.AddLeaf({600, 600, 600}, SurfaceType::Bad);
    R_PlaceCubeProbes(world.World());
    EXPECT_EQ(Origins(), (std::vector<Point> {{0, 0, 0}}));
    // Both pointers start non-null, so the nulls below show that the lookup wrote them, even right
    // at the fallback probe's origin.
    cubeProbe_t* nearest = &*R_CubeProbeList()[0];
    cubeProbe_t* second = nearest;
    const vec3_t origin = {0, 0, 0};
    R_FindTwoNearestCubeMaps(origin, &nearest, &second);
    EXPECT_EQ(nearest, nullptr);
    EXPECT_EQ(second, nullptr);
}

TEST_F(CubeProbePlacing, TwoNearestFollowTheChainAndPassOverTies)
{
    const vec3_t position = {100, 100, 100};
    const struct {
        const char* name;
        std::vector<float> distances; // along x, in chain order
        int nearest; // index into distances, -1 none
        int second;
    } cases[] = {
        {"5, 3, 4", {5, 3, 4}, 1, 2},
        {"ascending", {3, 4, 5}, 0, 1},
        {"a tie with the nearest", {3, 3}, 0, -1},
        {"one probe", {7}, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // R_AddCubeProbe only adds, so without this the previous case's probes would still be in
        // the chain.
        R_ClearCubeProbes();
        // Each probe goes to the front of its chain.
        std::vector<cubeProbe_t*> probes(c.distances.size());
        // Probes are added last to first, which leaves index 0 at the front. The condition
        // compares before it decrements, so the body still runs for index 0 and then stops.
        for (size_t i = c.distances.size(); i-- > 0;) {
            const vec3_t origin = {100 + c.distances[i], 100, 100};
            probes[i] = &R_AddCubeProbe(origin);
        }
        cubeProbe_t* nearest = nullptr;
        cubeProbe_t* second = nullptr;
        R_FindTwoNearestCubeMaps(position, &nearest, &second);
        EXPECT_EQ(nearest, c.nearest < 0 ? nullptr : probes[static_cast<size_t>(c.nearest)]);
        EXPECT_EQ(second, c.second < 0 ? nullptr : probes[static_cast<size_t>(c.second)]);
    }
    // Another cell's chain holds none of them.
    cubeProbe_t* nearest = nullptr;
    cubeProbe_t* second = nullptr;
    // x = 1000 floors to cell 3, while the last case's probe at x = 107 is still in cell 0.
    const vec3_t elsewhere = {1000, 100, 100};
    R_FindTwoNearestCubeMaps(elsewhere, &nearest, &second);
    EXPECT_EQ(nearest, nullptr);
    // A null position finds no chain even though the table exists.
    R_FindTwoNearestCubeMaps(nullptr, &nearest, &second);
    EXPECT_EQ(nearest, nullptr);
}

using RealMapCubeProbes = WorldFixture;

TEST_F(RealMapCubeProbes, AggressorAgreesWithTheReference)
{
    LoadLegacyPak(kPak088);
    ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
    R_PlaceCubeProbes(*R_WorldState().world);
    std::istringstream reference(RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/world/testdata/probes_reference.py",
        {MapSource(kPak088, "maps/aggressor.bsp")}, "", "/usr/bin/python3"));
    std::vector<Point> expected;
    // Reads three numbers per probe until the tool's output runs out.
    for (Point p; reference >> p[0] >> p[1] >> p[2];)
        expected.push_back(p);
    // Pins the reference itself, so a tool that printed nothing fails here with a clear count.
    EXPECT_EQ(expected.size(), 69u);
    // Compares the order as well as the points, so the reference has to list its probes in
    // creation order.
    EXPECT_EQ(Origins(), expected);
    // This test does not use CubeProbePlacing, so it drops the probes itself.
    R_ClearCubeProbes();
}

TEST_F(RealMapCubeProbes, ASizeAboveTheCubeMapLimitWarnsAndBuildsNothing)
{
    LoadLegacyPak(kPak088);
    ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
    // The limit is global state, so it is saved here and put back right after the build. The 16
    // set below is under the probe size of 32 that the warning names.
    const int limit = GLimp_Config2().maxCubeMapTextureSize;
    GLimp_Config2().maxCubeMapTextureSize = 16;
    CvarCapture capture;
    R_BuildCubeMaps();
    GLimp_Config2().maxCubeMapTextureSize = limit;
    EXPECT_THAT(capture.Text(), testing::HasSubstr("Cube probe size exceeds max cubemap texture size (32/16)"));
    EXPECT_TRUE(R_CubeProbeList().empty());
}

} // namespace
