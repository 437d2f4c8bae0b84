#include "engine/collision/LeafQueries.h"

#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/collision/CollisionModel.h"
#include "engine/collision/LoadMap.h"
#include "engine/collision/testing/MapTestSupport.h"

namespace {

using namespace CollisionTest;

TEST_F(MapTest, LeafAnswersMatchTheMapTool)
{
    struct Case {
        const char* pak;
        const char* map;
    };
    // Maps of both packages, with one and with several areas.
    for (Case c : {Case {kPak085, "hydronex2"}, Case {kPak085, "ctf_compromise"}, Case {kPak088, "oa_thor"},
             Case {kPak088, "mlca1"}}) {
        SCOPED_TRACE(c.map);
        FS::PakPath::ClearPaks();
        LoadLegacyPak(c.pak);
        CM_LoadMap(c.map);
        // Random points of the world's bounds, then points exactly on axial node planes.
        std::istringstream lines(RunMapTool({"sample", MapSource(c.pak, c.map), "400", "25"}));
        vec3_t point;
        int leaf, cluster, area;
        int points = 0;
        while (lines >> point[0] >> point[1] >> point[2] >> leaf >> cluster >> area) {
            SCOPED_TRACE(testing::Message() << point[0] << " " << point[1] << " " << point[2]);
            int ours = CM_PointLeafnum(point);
            ASSERT_EQ(ours, leaf);
            EXPECT_EQ(CM_LeafCluster(ours), cluster);
            EXPECT_EQ(CM_LeafArea(ours), area);
            points++;
        }
        EXPECT_GT(points, 400);
    }
}

TEST_F(MapTest, PointOnAPlaneGoesToTheFrontChild)
{
    // Node 0 becomes a single plane with leaf 1 in front and leaf 2 behind.
    const char* tree = "nodes.int=0,0,0 nodes.int=0,1,-2 nodes.int=0,2,-3";
    MapFixtures fixtures(kPak085, "ps37ctf2",
        std::string("axial planes.float=0,0,1 planes.float=0,1,0 planes.float=0,2,0 planes.float=0,3,64 ") + tree
            + "\nreversed planes.float=0,0,-1 planes.float=0,1,0 planes.float=0,2,0 planes.float=0,3,-64 " + tree
            + "\nslanted planes.float=0,0,0.5 planes.float=0,1,0.5 planes.float=0,2,0.70710677 planes.float=0,3,0 "
            + tree + "\n");
    fixtures.Load();
    struct Case {
        const char* map;
        vec3_t point;
        int leaf;
    };
    const Case cases[] = {
        {"axial", {64, 0, 0}, 1},
        {"axial", {64, -9000, 12345}, 1},
        {"axial", {64.001f, 0, 0}, 1},
        {"axial", {63.999f, 0, 0}, 2},
        // The same plane facing the other way: the side test uses the dot product.
        {"reversed", {64, 0, 0}, 1},
        {"reversed", {63, 0, 0}, 1},
        {"reversed", {65, 0, 0}, 2},
        {"slanted", {2, -2, 0}, 1},
        {"slanted", {-2, 2, 0}, 1},
        {"slanted", {2, -2, 0.001f}, 1},
        {"slanted", {2, -2, -0.001f}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.map << " " << c.point[0] << " " << c.point[1] << " " << c.point[2]);
        CM_LoadMap(c.map);
        EXPECT_EQ(CM_PointLeafnum(c.point), c.leaf);
    }
}

TEST_F(MapTest, LeafNumbersOutsideTheMapDrop)
{
    LoadLegacyPak(kPak085);
    CM_LoadMap("ps37ctf2");
    for (int leaf : {-1, 610, 1 << 30}) {
        SCOPED_TRACE(leaf);
        EXPECT_EQ(DropMessage([&] { (void)CM_LeafArea(leaf); }), "CM_LeafArea: bad number");
        EXPECT_EQ(DropMessage([&] { (void)CM_LeafCluster(leaf); }), "CM_LeafArea: bad number");
    }
    EXPECT_EQ(CM_LeafCluster(609), cm.leafs[609].cluster);
}

TEST_F(MapTest, ClusterRows)
{
    LoadLegacyPak(kPak085);
    CM_LoadMap("ps37ctf2");
    ASSERT_TRUE(cm.vised);
    // Every cluster of real visibility data sees itself, and not all rows are the same.
    bool rowsDiffer = false;
    for (int c = 0; c < cm.numClusters; c++) {
        const uint8_t* row = CM_ClusterVisibility(c);
        EXPECT_TRUE(row[c / 8] & (1 << (c % 8))) << c;
        rowsDiffer |= std::memcmp(row, CM_ClusterVisibility(0), cm.clusterBytes) != 0;
    }
    EXPECT_TRUE(rowsDiffer);
    // Clusters outside the map get the first row.
    EXPECT_EQ(CM_ClusterVisibility(-1), CM_ClusterVisibility(0));
    EXPECT_EQ(CM_ClusterVisibility(cm.numClusters), CM_ClusterVisibility(0));
}

} // namespace
