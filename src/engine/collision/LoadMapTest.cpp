/*
 * Loads real maps, and variants made from them, and checks what a load leaves in the global `cm`:
 * counts, entity text, visibility rows and collision surfaces. A test puts a package or a set of
 * MapFixtures in place, then calls CM_LoadMap, mostly through DropMessage, whose result is
 * compared with "<no drop>" or the expected text. As the model is global, an expectation describes
 * the latest load, and some tests load a real map first to have something to replace or keep.
 */
#include "engine/collision/LoadMap.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/collision/Areas.h"
#include "engine/collision/CollisionCvars.h"
#include "engine/collision/CollisionModel.h"
#include "engine/collision/LeafQueries.h"
#include "engine/collision/testing/MapTestSupport.h"
#include "engine/core/cvar/CvarRegistry.h"

namespace {

using namespace CollisionTest;

// Counts the filled slots of cm.surfaces. A surface that does not collide keeps a null slot, so
// cm.numSurfaces would not show which kinds of surface were built.
int CollisionSurfaces()
{
    int count = 0;
    for (int i = 0; i < cm.numSurfaces; i++)
        count += cm.surfaces[i] != nullptr;
    return count;
}

TEST_F(MapTest, EveryRealMapLoadsFromItsLegacyPackage)
{
    struct Corpus {
        const char* pak;
        int maps;
    };
    for (Corpus corpus : {Corpus {kPak085, 12}, Corpus {kPak088, 38}}) {
        SCOPED_TRACE(corpus.pak);
        FS::PakPath::ClearPaks();
        LoadLegacyPak(corpus.pak);
        // What the map tool reads from the same files, independently of the loader.
        std::istringstream lines(RunMapTool({"summary", corpus.pak}));
        std::string member;
        int leafs, nodes, planes, brushes, models, clusters, clusterBytes, areas, patches, soups;
        int maps = 0;
        // A summary line is a name and ten numbers. Extraction fails at the end of the text or at
        // a line that does not fit, so short or empty output ends the loop quietly; the map count
        // checked after it catches that.
        while (lines >> member >> leafs >> nodes >> planes >> brushes >> models >> clusters >> clusterBytes >> areas
            >> patches >> soups) {
            SCOPED_TRACE(member);
            // Strips "maps/" (5 characters) and ".bsp" (4): "maps/ps9ctf.bsp" has 15, so 15 - 9 =
            // 6 are taken from position 5, giving "ps9ctf".
            std::string name = member.substr(5, member.size() - 9);
            ASSERT_EQ(DropMessage([&] { CM_LoadMap(name); }), "<no drop>");
            EXPECT_EQ(cm.numLeafs, leafs);
            EXPECT_EQ(cm.numNodes, nodes);
            EXPECT_EQ(cm.numPlanes, planes);
            EXPECT_EQ(cm.numBrushes, brushes);
            EXPECT_EQ(cm.numSubModels, models);
            EXPECT_TRUE(cm.vised);
            EXPECT_EQ(cm.numClusters, clusters);
            EXPECT_EQ(cm.clusterBytes, clusterBytes);
            EXPECT_EQ(cm.numAreas, areas);
            EXPECT_FALSE(cm.perPolyCollision);
            // Triangle soups collide only on request.
            EXPECT_EQ(CollisionSurfaces(), patches);
            maps++;
        }
        EXPECT_EQ(maps, corpus.maps);
    }
}

TEST_F(MapTest, AcceptsBothVersionsAndRefusesOthers)
{
    MapFixtures fixtures(kPak085, "ps37ctf2", "v47 version=47\nv46 version=46\nv45 version=45\nv0 version=0\n");
    fixtures.Load();
    struct Case {
        const char* name;
        const char* drop;
    };
    const Case cases[] = {
        {"v47", "<no drop>"},
        {"v46", "<no drop>"},
        {"v45", "CM_LoadMap: v45 has wrong version number (45 should be 47 for Ykw or 46 for Xv7)"},
        {"v0", "CM_LoadMap: v0 has wrong version number (0 should be 47 for Ykw or 46 for Xv7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DropMessage([&] { CM_LoadMap(c.name); }), c.drop);
        EXPECT_EQ(cm.numLeafs, std::string(c.drop) == "<no drop>" ? 610 : 0);
    }
}

TEST_F(MapTest, EmptyNameGivesTheOneLeafWorld)
{
    LoadLegacyPak(kPak085);
    // A full model comes first, so the single leaf and the zero nodes below must result from
    // replacing it, not from a `cm` that was still unused.
    CM_LoadMap("ps37ctf2");
    CM_LoadMap("");
    EXPECT_EQ(cm.numLeafs, 1);
    EXPECT_EQ(cm.numClusters, 1);
    EXPECT_EQ(cm.numAreas, 1);
    ASSERT_EQ(cm.numSubModels, 1);
    EXPECT_EQ(cm.numNodes, 0);
    EXPECT_EQ(cm.cmodels[0].mins[0], 0);
    EXPECT_EQ(cm.cmodels[0].leaf.numLeafBrushes, 0);
    EXPECT_STREQ(cm.entityString, "");
    // Every query of the server has an answer in it.
    const vec3_t point = {100, -200, 300};
    int leaf = CM_PointLeafnum(point);
    EXPECT_EQ(leaf, 0);
    EXPECT_EQ(CM_LeafCluster(leaf), 0);
    EXPECT_EQ(CM_LeafArea(leaf), 0);
    EXPECT_TRUE(CM_AreasConnected(0, 0));
    uint8_t bits[kMaxMapAreaBytes] = {};
    EXPECT_EQ(CM_AreaBits(bits, 0), 1);
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(CM_ClusterVisibility(0)[0], 0xFF);
}

TEST_F(MapTest, MissingMapDropsAndKeepsThePreviousModel)
{
    LoadLegacyPak(kPak085);
    CM_LoadMap("ps37ctf2");
    // A file that is not found drops while the old model is still whole, so its 610 leafs stay. A
    // file that is found but refused empties the model instead.
    EXPECT_EQ(DropMessage([] { CM_LoadMap("nosuchmap"); }), "Could not load maps/nosuchmap.bsp");
    EXPECT_EQ(cm.numLeafs, 610);
}

TEST_F(MapTest, MapWithoutVisibilitySeesEverything)
{
    MapFixtures fixtures(kPak085, "ps37ctf2", "novis visibility.drop\n");
    fixtures.Load();
    ASSERT_EQ(DropMessage([] { CM_LoadMap("novis"); }), "<no drop>");
    EXPECT_FALSE(cm.vised);
    ASSERT_EQ(cm.numClusters, 263);
    // Goes one past both ends: 263 clusters give 265 rows, and -1 and 263 must see everything too.
    // Cluster c is bit c % 8 of byte c / 8, so the last one, 262, is bit 6 of byte 32.
    for (int cluster = -1; cluster <= cm.numClusters; cluster++) {
        SCOPED_TRACE(cluster);
        const uint8_t* row = CM_ClusterVisibility(cluster);
        for (int c = 0; c < cm.numClusters; c++)
            ASSERT_TRUE(row[c / 8] & (1 << (c % 8))) << c;
    }
}

TEST_F(MapTest, EntFileReplacesTheEntityLump)
{
    const std::string lump = "{\n\"classname\" \"worldspawn\"\n\"message\" \"from the lump\"\n}\n";
    const std::string ent = "{\n\"classname\" \"worldspawn\"\n\"message\" \"from the ent file\"\n}\n";
    std::string op = EntitiesOp(lump);
    MapFixtures fixtures(kPak085, "ps37ctf2", "withent " + op + "\nnoent " + op + "\nemptyent " + op + "\n");
    // The streams are temporaries, closed at the end of their statements, so both files are
    // complete on disk before Load. The second has no text, and an empty .ent file leaves the lump
    // in force.
    std::ofstream(fixtures.Path("maps/withent.ent")) << ent;
    std::ofstream(fixtures.Path("maps/emptyent.ent"));
    fixtures.Load();
    struct Case {
        const char* name;
        const std::string& text;
    };
    for (const Case& c : {Case {"withent", ent}, Case {"noent", lump}, Case {"emptyent", lump}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DropMessage([&] { CM_LoadMap(c.name); }), "<no drop>");
        EXPECT_EQ(std::string(cm.entityString), c.text);
        EXPECT_EQ(cm.entityString[cm.numEntityChars], '\0');
    }
}

TEST_F(MapTest, WorldspawnKeys)
{
    struct Case {
        const char* name;
        std::string entities;
        bool perPoly;
        const char* log; // a line the load logs, or null for none of the three
    };
    // The key counts only in the first entity, and not when that entity names another class;
    // "empty value" has no classname and is still read. Faulty entity text is logged and does not
    // drop.
    const Case cases[] = {
        {"perpoly", "{\n\"classname\" \"worldspawn\"\n\"perPolyCollision\" \"1\"\n}\n", true,
            "map features per poly collision detection"},
        {"perpoly0", "{\n\"classname\" \"worldspawn\"\n\"perPolyCollision\" \"0\"\n}\n", false, nullptr},
        {"empty value", "{\n\"message\" \"\"\n\"perPolyCollision\" \"1\"\n}\n", true,
            "map features per poly collision detection"},
        {"not worldspawn", "{\n\"classname\" \"info_null\"\n\"perPolyCollision\" \"1\"\n}\n", false,
            "expected worldspawn, found 'info_null'"},
        {"cut short", "{\n\"classname\" \"worldspawn\"\n\"message\"", false,
            "unexpected end of entities string while parsing worldspawn"},
        {"second entity", "{\n\"classname\" \"worldspawn\"\n}\n{\n\"perPolyCollision\" \"1\"\n}\n", false, nullptr},
        {"no entities", "", false, nullptr},
    };
    std::string batch;
    // Fixtures are named by index because some case names contain spaces, and a space ends the
    // name in a batch line.
    for (size_t i = 0; i < std::size(cases); i++)
        batch += "w" + std::to_string(i) + " " + EntitiesOp(cases[i].entities) + "\n";
    // A map with both patches and triangle soups.
    MapFixtures fixtures(kPak085, "ps9ctf", batch);
    fixtures.Load();
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The capture ends before the first assertion, so a failed ASSERT cannot leave stderr
        // redirected for later tests.
        testing::internal::CaptureStderr();
        std::string drop = DropMessage([&] { CM_LoadMap("w" + std::to_string(i)); });
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(drop, "<no drop>");
        EXPECT_EQ(cm.perPolyCollision, c.perPoly);
        // The base map has 124 patches and 36 triangle soups, so the key raises the count from 124
        // to 160.
        EXPECT_EQ(CollisionSurfaces(), c.perPoly ? 124 + 36 : 124);
        for (const char* line : {"map features per poly collision detection", "expected worldspawn",
                 "unexpected end of entities string while parsing worldspawn"}) {
            bool expected = c.log && std::strstr(c.log, line);
            EXPECT_EQ(log.find(line) != std::string::npos, expected) << line << "\n" << log;
        }
    }
}

TEST_F(MapTest, ForceTrianglesMakesEverySoupCollide)
{
    LoadLegacyPak(kPak085);
    bool cheats = Cvar::CheatsAllowed();
    Cvar::SetCheatsAllowed(true);
    Cvar::SetValueForce("cm_forceTriangles", "on");
    ASSERT_TRUE(cm_forceTriangles.Get());
    CM_LoadMap("ps9ctf");
    EXPECT_FALSE(cm.perPolyCollision);
    EXPECT_EQ(CollisionSurfaces(), 124 + 36);
    Cvar::SetValueForce("cm_forceTriangles", "off");
    Cvar::SetCheatsAllowed(cheats);
    // Surfaces are built during a load, so only a fresh load shows that the soups are left out
    // again.
    CM_LoadMap("ps9ctf");
    EXPECT_EQ(CollisionSurfaces(), 124);
}

} // namespace
