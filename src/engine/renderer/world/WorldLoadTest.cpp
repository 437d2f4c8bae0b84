// The world load over the maps of the installed game data and changed copies of them.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/world/GridSurface.h"

namespace {

using namespace Renderer::Test;
using testing::HasSubstr;

// Loads real maps through the renderer's world load and compares the resulting world, image and
// model tables and the log with pinned numbers or with values read from the map itself. The first
// test walks the maps of two packages; the others use one map, reloading it, varying the frame
// records or loading edited copies made by the map tool. World, models and loaded packages are
// global state shared by the tests, so a restart has to come before each load that is meant to
// succeed. A load yields a pair of drop message and log text, where an empty message means
// success.
std::vector<std::string> MapsOf(const char* pak)
{
    // The package stays loaded after the return, because the caller goes on to load the maps named
    // here. Clearing it is the caller's task.
    LoadLegacyPak(pak);
    std::vector<std::string> names;
    for (const std::string& file : FS::PakPath::ListFiles("maps")) {
        // The size test keeps size() - 4 from wrapping around for short names, and also leaves out
        // a file called just ".bsp".
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".bsp") == 0)
            names.push_back("maps/" + file);
    }
    return names;
}

// Record counts of the lumps by name, from the map tool.
std::map<std::string, long> LumpRecords(const std::string& source)
{
    std::map<std::string, long> counts;
    std::istringstream lines(MapTool({"counts", source}));
    std::string name;
    long records = 0;
    long bytes = 0;
    // Extraction skips line breaks, so the text is read as a run of words and the loop ends when
    // no further name and number can be read.
    while (lines >> name >> records) {
        // The "file" entry has one number where the lumps have two. Reading a second one there
        // would run into the next lump's name, put the stream in a failed state and end the loop
        // early.
        if (name != "file")
            lines >> bytes;
        counts[name] = records;
    }
    return counts;
}

// The debug steps in the order they must come.
constexpr const char* kSteps[] = {
    "----- RE_LoadWorldMap(", "...loading entities", "...loading shaders", "...loading planes",
    "...loading surfaces", "...loaded ", "...loading mark surfaces", "...loading nodes and leaves",
    "...loading submodels", "...loading fogs", "...loading visibility", "...loading light grid",
};

using WorldLoad = WorldFixture;

// Each map is loaded after a restart of its own while its package stays open. Checks that hold for
// all maps come first, then pinned numbers for a few named maps, and the counters gathered on the
// way are compared after both packages are done.
TEST_F(WorldLoad, EveryMapOfEachPackageLoadsWithOneRestartBetween)
{
    int loaded = 0;
    int gridSizeKeys = 0;
    int otherGridSizes = 0;
    int colorKeys = 0;
    int skies = 0;
    for (const char* pak : {kPak085, kPak088}) {
        const std::vector<std::string> maps = MapsOf(pak);
        for (const std::string& map : maps) {
            SCOPED_TRACE(map);
            Restart();
            const auto [drop, log] = Load(map);
            // Stops the whole test on a drop, since the next line dereferences the world, which a
            // failed load leaves null.
            ASSERT_EQ(drop, "");
            const bspWorld_t& world = *R_WorldState().world;
            EXPECT_TRUE(R_WorldState().worldReady);
            size_t at = 0;
            for (const char* step : kSteps) {
                // The search starts where the previous step was found, so a step logged too early
                // counts as missing. A missing step leaves the position alone, and the later steps
                // are still checked from the last good one.
                const size_t next = log.find(step, at);
                EXPECT_NE(next, std::string::npos) << step;
                at = next == std::string::npos ? at : next;
            }
            // Parents from the root down, children within the one array.
            EXPECT_EQ(world.nodes[0].parent, nullptr);
            // Decision nodes fill the front of the array and leaves follow, so only this first
            // part has children to follow. A child shared by two nodes would fail here for one of
            // them, as it holds a single parent.
            for (int i = 0; i < world.numDecisionNodes; ++i) {
                for (bspTreeNode_t* child : world.nodes[i].children)
                    EXPECT_EQ(child->parent, &world.nodes[i]);
            }
            // Worldspawn's light-grid spacing and ambient colour, read from its text here.
            const std::string text = world.entityString;
            // The first entity block ends at the first closing brace, which keeps keys of later
            // entities out of the searches below.
            const std::string worldspawn = text.substr(0, text.find('}'));
            // These values are expected when the key is absent, and sscanf leaves them in place
            // for any component it can't read.
            vec3_t gridSize = {64, 64, 128};
            const size_t key = worldspawn.find("\"gridsize\"");
            if (key != std::string::npos) {
                gridSizeKeys++;
                // The quoted key is 10 characters long. In "gridsize" "512 256 512" the search
                // therefore begins at the space after the key, finds the quote that opens the
                // value, and the + 1 steps to the 5.
                const size_t value = worldspawn.find('"', key + 10) + 1;
                (void)std::sscanf(worldspawn.c_str() + value, "%f %f %f", &gridSize[0], &gridSize[1], &gridSize[2]);
                if (gridSize[0] != 64 || gridSize[1] != 64 || gridSize[2] != 128)
                    otherGridSizes++;
            }
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(world.lightGridSize[k], gridSize[k]);
                // r_forceAmbient is on: "_color" changes nothing.
                EXPECT_EQ(R_WorldState().worldAmbientLight[k], 0.125f);
            }
            colorKeys += worldspawn.find("\"_color\"") != std::string::npos;
            // A world with a sky shader gets the sky box cube, headless a record of its layout.
            const drawSurf_t* sky = R_WorldState().skyboxSurface;
            EXPECT_EQ(sky != nullptr, R_WorldState().skyShaderSeen);
            if (sky) {
                skies++;
                EXPECT_EQ(sky->entity, &R_WorldEntity());
                // The surface pointer is generic, so the cast only holds for a mesh record; the
                // surface type is compared first for that reason.
                const auto* mesh = reinterpret_cast<const vboMeshSurface_t*>(sky->surface);
                EXPECT_EQ(mesh->surfaceType, 11);
                EXPECT_EQ(mesh->numVerts, 8u);
                // A cube has 8 corners and 6 sides of two triangles each: 6 * 2 * 3 = 36 indexes.
                EXPECT_EQ(mesh->numIndexes, 36u);
                EXPECT_EQ(mesh->firstIndex, 0u);
                EXPECT_STREQ(mesh->vbo->name, "skybox_VBO");
                EXPECT_EQ(mesh->vbo->attribBits, 1u << ATTR_INDEX_POSITION);
                // Three 4-byte floats per vertex make 12 bytes, so positions are packed with
                // nothing between them.
                EXPECT_EQ(mesh->vbo->attribs[ATTR_INDEX_POSITION].stride, 12u);
                EXPECT_STREQ(mesh->ibo->name, "skybox_IBO");
                EXPECT_EQ(mesh->ibo->indexesSize, 36u * 4u);
            }
            loaded++;
            // Every map carries lump lightmaps and a grid that fits its box.
            EXPECT_FALSE(R_WorldState().lightmapImages.empty());
            EXPECT_THAT(log, testing::Not(HasSubstr("light grid mismatch")));
            // The bounds count grid points along each axis, not units of length. For aggressor 23
            // * 24 * 7 gives the 3864 points its log reports.
            EXPECT_EQ(world.numLightGridPoints, world.lightGridBounds[0] * world.lightGridBounds[1] * world.lightGridBounds[2]);
            ASSERT_NE(R_WorldState().lightGrid1Image, nullptr);
            // The grid image has one layer per step along the third axis.
            EXPECT_EQ(R_WorldState().lightGrid1Image->numLayers, world.lightGridBounds[2]);
            EXPECT_EQ(R_WorldState().modelLightingMode, 2);
            if (map == "maps/cbctf1.bsp") {
                EXPECT_EQ(world.numLightGridPoints, 152 * 71 * 28);
            }
            if (map == "maps/czest2ctf.bsp") {
                EXPECT_THAT(log, HasSubstr("grid size (512 256 512)"));
            }
            if (map == "maps/oa_shouse.bsp") {
                EXPECT_THAT(log, HasSubstr("grid size (128 128 256)"));
            }
            if (map == "maps/oa_minia.bsp") {
                EXPECT_EQ(R_WorldState().lightmapImages.size(), 114u);
            }
            if (map == "maps/aggressor.bsp") {
                EXPECT_EQ(Occurrences(log, "loading shader: '"), 31);
                EXPECT_EQ(world.numShaders, 31);
                EXPECT_EQ(world.numPlanes, 1690);
                EXPECT_EQ(world.numDecisionNodes, 996);
                // What remains after the decision nodes are the leaves, 1002 of them here.
                EXPECT_EQ(world.numNodes - world.numDecisionNodes, 1002);
                EXPECT_EQ(world.numClusters, 402);
                // The count is 1 although the log reports no fog volumes, so it includes an entry
                // that is not a volume. Code that loops over real volumes can't take this number
                // as their count.
                EXPECT_EQ(world.numFogs, 1);
                EXPECT_THAT(log, HasSubstr("no fog volumes loaded"));
                EXPECT_THAT(log, HasSubstr("...loaded 964 faces, 0 meshes, 0 trisurfs, 66 flares 0 foliages"));
                EXPECT_THAT(log, HasSubstr("grid size (64 64 128)"));
                EXPECT_THAT(log, HasSubstr("grid bounds (23 24 7)"));
                EXPECT_THAT(log, HasSubstr("3864 light grid points created"));
                EXPECT_EQ(R_WorldState().lightmapImages.size(), 3u);
                // Slot 0 is not one of the map's models, so 5 submodels give 6 entries. Submodel i
                // sits in slot i + 1 and is named after i: "*0" is in slot 1 and "*4" in slot 5.
                ASSERT_EQ(R_ModelTable().numModels, 6);
                for (int i = 0; i < 5; ++i) {
                    const model_t& model = *R_ModelTable().models[i + 1];
                    EXPECT_EQ(std::string(model.name), "*" + std::to_string(i));
                    EXPECT_EQ(model.type, MOD_BSP);
                    EXPECT_EQ(model.index, i + 1);
                    EXPECT_EQ(model.bsp, &world.models[i]);
                }
            }
            if (map == "maps/am_lavactf.bsp") {
                EXPECT_THAT(log, HasSubstr("...loaded 652 faces, 8 meshes, 24 trisurfs, 30 flares 0 foliages"));
            }
            if (map == "maps/oa_koth1.bsp") {
                EXPECT_THAT(log, HasSubstr("5 fog volumes loaded"));
            }
        }
        // Without this the next package's listing would also contain the maps of this one, and
        // they would be counted twice.
        FS::PakPath::ClearPaks();
    }
    // The totals belong to the exact contents of the two packages. They also catch a listing that
    // comes back empty, for which the loops above would pass without checking anything.
    EXPECT_EQ(loaded, 50);
    EXPECT_EQ(gridSizeKeys, 3);
    EXPECT_EQ(otherGridSizes, 2);
    EXPECT_EQ(colorKeys, 4);
    // The maps whose sky shader lives in the same package (the others sit in the base package).
    EXPECT_EQ(skies, 5);
}

// Tests on this fixture start with the second package already loaded, so they can name its maps
// directly.
class WorldLoadAggressor : public WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        LoadLegacyPak(kPak088);
    }
};

// A failed load uses up the one load allowed per restart just as a successful one does: after the
// missing map, a valid map is refused until the next restart.
TEST_F(WorldLoadAggressor, SecondLoadWithoutRestartDropsAlsoAfterAFailure)
{
    EXPECT_EQ(Load("maps/aggressor.bsp").first, "");
    EXPECT_EQ(Load("maps/aggressor.bsp").first, "ERROR: attempted to redundantly load world map");
    Restart();
    EXPECT_EQ(Load("maps/missing.bsp").first, "RE_LoadWorldMap: maps/missing.bsp not found");
    EXPECT_EQ(R_WorldState().world, nullptr);
    EXPECT_EQ(Load("maps/aggressor.bsp").first, "ERROR: attempted to redundantly load world map");
    Restart();
    EXPECT_EQ(Load("maps/aggressor.bsp").first, "");
}

// The front end's node list of each frame record: one record, or two with r_smp, each with a
// list of its own that starts empty.
TEST_F(WorldLoadAggressor, EachFrameRecordGetsANodeListForTheWholeWorld)
{
    // The frame pointers are about to refer to records owned by this test, so the global is put
    // back at the end to keep them from outliving those records.
    const backEndData_t saved = backEndData;
    for (const bool smp : {false, true}) {
        SCOPED_TRACE(smp ? "two records" : "one record");
        Restart();
        auto first = std::make_unique<renderFrameData_t>();
        auto second = std::make_unique<renderFrameData_t>();
        // A nonzero start value makes the later comparison with 0 prove that the load reset the
        // count.
        first->numTraversedNodes = 7;
        second->numTraversedNodes = 7;
        backEndData.frame[0] = first.get();
        // A null second entry is how the load sees that there is only one frame record.
        backEndData.frame[1] = smp ? second.get() : nullptr;
        ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
        ASSERT_NE(first->traversedNodes, nullptr);
        EXPECT_EQ(first->numTraversedNodes, 0);
        if (!smp) {
            // The second record was not handed to the load in this round, so its list must still
            // be the null that make_unique gave it.
            EXPECT_EQ(second->traversedNodes, nullptr);
            continue;
        }
        EXPECT_NE(second->traversedNodes, nullptr);
        // Two records sharing one list would overwrite each other's nodes.
        EXPECT_NE(second->traversedNodes, first->traversedNodes);
        EXPECT_EQ(second->numTraversedNodes, 0);
    }
    backEndData = saved;
}

// The counts that say whether two loads built the same world.
std::vector<long> Shape(const bspWorld_t& world)
{
    // Only counts are compared, so equal shapes do not prove equal contents.
    return {world.numShaders, world.numPlanes, world.numNodes, world.numSurfaces, world.numMarkSurfaces,
        world.numModels, world.numFogs, world.numClusters, world.clusterBytes};
}

TEST_F(WorldLoadAggressor, VersionIsCheckedBeforeAnyLumpAnd47LoadsLike46)
{
    ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
    // Copied out before the restart, which takes the first world away.
    const std::vector<long> original = Shape(*R_WorldState().world);
    Restart();
    // Version 45 with a broken lump: the version is refused first.
    const MapCopies copies(kPak088, "maps/aggressor.bsp", "x version=45 planes.cut=3\nv47 version=47\n");
    copies.Load();
    const auto [drop, log] = Load("maps/x.bsp");
    EXPECT_EQ(drop, "RE_LoadWorldMap: maps/x.bsp has wrong version number (45 should be 47 for Ykw or 46 for Xv7)");
    EXPECT_THAT(log, testing::Not(HasSubstr("...loading entities")));
    Restart();
    ASSERT_EQ(Load("maps/v47.bsp").first, "");
    EXPECT_EQ(Shape(*R_WorldState().world), original);
}

TEST_F(WorldLoadAggressor, CorruptedCopiesDropNamingTheFile)
{
    const std::map<std::string, long> records = LumpRecords(MapSource(kPak088, "maps/aggressor.bsp"));
    // Valid indexes run from 0 to count - 1, so the record count itself is the smallest index that
    // must be refused.
    const auto n = [&](const char* lump) { return std::to_string(records.at(lump)); };
    // An int edit reads as record, word within the record, new value. A negative record counts
    // from the end, so leafs.int=-1 changes the last leaf.
    struct Case {
        std::string ops;
        std::string message;
    };
    // Most values sit just past a limit. Children below zero name leaves as -(leaf + 1): with 1002
    // leaves, -1002 is leaf 1001 and -1003 is the first bad one. Node 1 pointing back to node 0
    // makes a cycle, which is reported as a node reached twice. For visibility, 402 clusters need
    // 51 bytes a row at one bit each, so 50 is one byte short, while 403 clusters ask for one row
    // more than the lump has.
    const std::vector<Case> cases = {
        {"planes.cut=4", "LoadMap: funny lump size in maps/x.bsp"},
        {"surfaces.cut=8", "LoadMap: funny lump size in maps/x.bsp"},
        {"planes.offset=-16", "LoadMap: funny lump size in maps/x.bsp"},
        {"planes.offset=end", "LoadMap: funny lump size in maps/x.bsp"},
        {"nodes.length=-36", "LoadMap: funny lump size in maps/x.bsp"},
        {"visibility.offset=end+-4", "LoadMap: funny lump size in maps/x.bsp"},
        {"truncate=100", "LoadMap: funny lump size in maps/x.bsp"},
        {"leafsurfaces.int=0,0," + n("surfaces"), "LoadMap: invalid surface number " + n("surfaces")},
        {"leafsurfaces.int=0,0,-1", "LoadMap: invalid surface number -1"},
        {"surfaces.int=0,0," + n("shaders"), "ShaderForShaderNum: bad num " + n("shaders")},
        {"surfaces.int=0,0,-1", "ShaderForShaderNum: bad num -1"},
        {"surfaces.int=0,2,0", "Bad surfaceType"},
        {"surfaces.int=0,2,6", "Bad surfaceType"},
        {"surfaces.int=0,1,0", "LoadMap: surface fog 0 out of range in maps/x.bsp"},
        {"surfaces.int=0,1,-2", "LoadMap: surface fog -2 out of range in maps/x.bsp"},
        {"surfaces.int=0,4,100000000", "LoadMap: surface 0 has vertices or indices out of range in maps/x.bsp"},
        {"surfaces.int=0,3,-1", "LoadMap: surface 0 has vertices or indices out of range in maps/x.bsp"},
        {"surfaces.int=0,6,2147483647", "LoadMap: surface 0 has vertices or indices out of range in maps/x.bsp"},
        {"surfaces.int=0,2,2 surfaces.int=0,24,4", "ParseMesh: bad size"},
        {"surfaces.int=0,2,2 surfaces.int=0,24,3 surfaces.int=0,25,3 surfaces.int=0,3," + n("drawverts"),
            "R_LoadPatchSurface: patch vertices out of range in maps/x.bsp"},
        {"nodes.int=0,0," + n("planes"), "LoadMap: node 0 has plane " + n("planes") + " out of range in maps/x.bsp"},
        {"nodes.int=0,1," + n("nodes"), "LoadMap: node 0 has child " + n("nodes") + " out of range in maps/x.bsp"},
        {"nodes.int=0,2,-" + std::to_string(records.at("leafs") + 1),
            "LoadMap: node 0 has child -" + std::to_string(records.at("leafs") + 1) + " out of range in maps/x.bsp"},
        {"nodes.int=1,1,0", "LoadMap: node 0 is reached twice in maps/x.bsp"},
        {"leafs.int=0,8,-1", "LoadMap: leaf 0 has surfaces out of range in maps/x.bsp"},
        {"leafs.int=-1,9," + n("leafsurfaces"), "LoadMap: leaf " + std::to_string(records.at("leafs") - 1) + " has surfaces out of range in maps/x.bsp"},
        {"leafs.int=0,0,-2", "LoadMap: leaf 0 has cluster -2 out of range in maps/x.bsp"},
        {"leafs.int=3,0,402", "LoadMap: leaf 3 has cluster 402 out of range in maps/x.bsp"},
        {"models.int=0,7," + std::to_string(records.at("surfaces") + 1), "LoadMap: submodel 0 has surfaces out of range in maps/x.bsp"},
        {"models.int=1,6,-1", "LoadMap: submodel 1 has surfaces out of range in maps/x.bsp"},
        {"visibility.int=0,1,50", "LoadMap: visibility of 402 clusters in rows of 50 bytes does not fit in maps/x.bsp"},
        {"visibility.int=0,0,403", "LoadMap: visibility of 403 clusters in rows of 56 bytes does not fit in maps/x.bsp"},
        {"visibility.int=0,0,-1", "LoadMap: visibility of -1 clusters in rows of 56 bytes does not fit in maps/x.bsp"},
        {"visibility.cut=1", "LoadMap: visibility of 402 clusters in rows of 56 bytes does not fit in maps/x.bsp"},
    };
    std::string batch;
    for (size_t i = 0; i < cases.size(); ++i)
        batch += "c" + std::to_string(i) + " " + cases[i].ops + "\n";
    // All the copies come from a single batch, so the map tool doesn't have to be started for each
    // case.
    const MapCopies copies(kPak088, "maps/aggressor.bsp", batch);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].ops);
        Restart();
        const std::string copy = copies.Root() + "/maps/c" + std::to_string(i) + ".bsp";
        // Each copy takes its turn as x.bsp, so the expected messages can all name the same file.
        std::filesystem::copy_file(copy, copies.Root() + "/maps/x.bsp", std::filesystem::copy_options::overwrite_existing);
        // The packages are dropped and the directory loaded again after the file was replaced, so
        // that the load works from the new x.bsp and not from what was known of the previous one.
        FS::PakPath::ClearPaks();
        copies.Load();
        EXPECT_EQ(Load("maps/x.bsp").first, cases[i].message);
        // No partly built world may remain, even when the drop comes from a late step such as
        // visibility.
        EXPECT_EQ(R_WorldState().world, nullptr);
    }
}

} // namespace
