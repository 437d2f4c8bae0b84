/*
 * Checks that the loader refuses damaged maps with the right message and leaves no model behind.
 * Cases builds a table of changes and expected drops from the lump sizes of one real map; the test
 * turns the table into a batch of fixtures, loads them one after another and compares the drop
 * texts through Matches. The position of a case in the table ties the parts together, as it names
 * the fixture in the batch, in the CM_LoadMap call and in the expected text. A few cases expect
 * "<no drop>", which guards against a loader that refuses too much.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/CollisionModel.h"
#include "engine/collision/LoadMap.h"
#include "engine/collision/testing/MapTestSupport.h"
#include "engine/core/string/Format.h"

namespace {

using namespace CollisionTest;

// A real map of five models with patches, changed one fault at a time.
constexpr const char* kBaseMap = "am_underworks";

// One change and its outcome. ops goes into the batch behind the fixture's name, so it has to stay
// on one line; drop is "<no drop>" for a change the loader must accept.
struct Case {
    std::string ops; // the map tool's operations
    std::string drop; // the whole message; a '*' stands for any text
};

// Compares the text before the star with the start of the message and the text after it with the
// end. Only the first star is special, a second one would be matched literally. "lies outside the
// file (*)" thus accepts any detail between the parentheses.
bool Matches(const std::string& message, const std::string& pattern)
{
    size_t star = pattern.find('*');
    if (star == std::string::npos)
        return message == pattern;
    std::string head = pattern.substr(0, star);
    std::string tail = pattern.substr(star + 1);
    // The length test comes first for two reasons: it keeps message.size() - tail.size() from
    // wrapping below zero, and it stops head and tail from sharing characters. Without it "aba"
    // would match "ab*ba", though the pattern needs at least four.
    return message.size() >= head.size() + tail.size() && message.compare(0, head.size(), head) == 0
        && message.compare(message.size() - tail.size(), tail.size(), tail) == 0;
}

// Builds the table from the real record counts, so most out-of-range values sit right at the
// limit: plane n("planes") is the first that does not exist. An operation like "nodes.int=3,0,-7"
// sets integer 0 of record 3 to -7, and record -1 is the last one, which is why its message names
// n - 1. When a case sets the same integer twice, the later value counts; the cases that extend
// patch and soup rely on this.
std::vector<Case> Cases(const std::map<std::string, LumpSize>& size)
{
    // at() throws for a lump name that is not in the map, so a misspelt name cannot pass as a
    // count of zero.
    auto n = [&](const char* lump) { return size.at(lump).records; };
    auto f = [](const char* format, auto... args) { return Str::Format(format, args...); };
    // Surface 0 made into a valid 3 × 3 patch, and into a triangle soup that collides.
    const std::string patch = "surfaces.int=0,2,2 surfaces.int=0,24,3 surfaces.int=0,25,3 surfaces.int=0,3,0 ";
    // The entity text switches per poly collision on, as a soup that does not collide is not read
    // and its faults would go unnoticed. Surface 0 then has 3 vertices from 0 and 3 indexes from
    // 0. Valid indexes are therefore 0 to 2, and the cases below try 3 and -1. The space at the
    // end separates the operations a case appends.
    const std::string soup = EntitiesOp("{\n\"perPolyCollision\" \"1\"\n}") + " surfaces.int=0,2,3 "
                             "surfaces.int=0,3,0 surfaces.int=0,4,3 surfaces.int=0,5,0 surfaces.int=0,6,3 ";
    // Several values are chosen to defeat a careless check. Offset and length 0x7ffffff0 add up to
    // 0xffffffe0, which is -32 in a signed 32-bit integer and would seem to end inside the file.
    // -1 clusters of -40 bytes have the harmless product 40, and -3 x -3 points give 9. 0x10000 x
    // 0x10000 is 0 in 32 bits. A negative child of a node means leaf -1 - child, so -1 -
    // n("leafs") names the first leaf that does not exist. Nine vertices from n - 8 run over by
    // one.
    return {
        // The header and the lump directory.
        {"truncate=100", "CM_LoadMap: m is too short for a map header (100 bytes)"},
        {"truncate=-1", "CM_LoadMap: the draw indexes lump of m lies outside the file (*)"},
        {"nodes.offset=end", "CM_LoadMap: the nodes lump of m lies outside the file (*)"},
        {"planes.offset=end+4", "CM_LoadMap: the planes lump of m lies outside the file (*)"},
        {"leafs.offset=-8", "CM_LoadMap: the leafs lump of m lies outside the file (*)"},
        {"leafs.length=-48", "CM_LoadMap: the leafs lump of m lies outside the file (*)"},
        {"visibility.length=0x7fffffff", "CM_LoadMap: the visibility lump of m lies outside the file (*)"},
        {"entities.offset=0x7ffffff0 entities.length=0x7ffffff0", "CM_LoadMap: the entities lump of m lies outside the file (*)"},
        {"version=45", "CM_LoadMap: m has wrong version number (45 should be 47 for Ykw or 46 for Xv7)"},
        // Lumps that end inside a record.
        {"shaders.cut=1", "CMod_LoadShaders: funny lump size"},
        {"leafbrushes.cut=2", "MOD_LoadBmodel: funny lump size"},
        {"leafsurfaces.cut=3", "MOD_LoadBmodel: funny lump size"},
        {"leafs.cut=47", "MOD_LoadBmodel: funny lump size"},
        {"planes.cut=4", "MOD_LoadBmodel: funny lump size"},
        {"brushsides.cut=4", "MOD_LoadBmodel: funny lump size"},
        {"brushes.cut=4", "MOD_LoadBmodel: funny lump size"},
        {"models.cut=4", "CMod_LoadSubmodels: funny lump size"},
        {"nodes.cut=4", "MOD_LoadBmodel: funny lump size"},
        {"surfaces.cut=8", "CMod_LoadSurfaces: funny lump size"},
        {"drawverts.cut=4", "CMod_LoadSurfaces: funny lump size"},
        {"drawindexes.cut=1", "CMod_LoadSurfaces: funny lump size"},
        // Empty tables.
        {"shaders.drop", "Map with no shaders"},
        {"leafs.drop", "Map with no leafs"},
        {"planes.drop", "Map with no planes"},
        {"models.drop", "Map with no models"},
        {"nodes.drop", "Map has no nodes"},
        // Numbers that point outside their tables.
        {f("brushsides.int=0,0,%d", n("planes")),
            f("CM_LoadMap: brush sides lump: record 0 refers to plane %d, but there are %d", n("planes"), n("planes"))},
        {"brushsides.int=-1,0,-1",
            f("CM_LoadMap: brush sides lump: record %d refers to plane -1, but there are %d", n("brushsides") - 1,
                n("planes"))},
        {"nodes.int=3,0,-7", f("CM_LoadMap: nodes lump: record 3 refers to plane -7, but there are %d", n("planes"))},
        {f("brushsides.int=0,1,%d", n("shaders")), f("CMod_LoadBrushSides: bad shaderNum: %d", n("shaders"))},
        {"brushes.int=0,2,-1", "CMod_LoadBrushes: bad shaderNum: -1"},
        {f("brushes.int=-1,0,%d", n("brushsides") - 3),
            f("CM_LoadMap: brushes lump: record %d refers to * brush sides from %d, but there are %d",
                n("brushes") - 1, n("brushsides") - 3, n("brushsides"))},
        {"brushes.int=0,1,-6", f("CM_LoadMap: brushes lump: record 0 refers to -6 brush sides from 0, but there are %d",
                                   n("brushsides"))},
        {"brushes.int=1,1,5", "CM_LoadMap: brushes lump: record 1 has 5 sides, fewer than the 6 of its bounds"},
        {f("nodes.int=0,1,%d", n("nodes")),
            f("CM_LoadMap: nodes lump: record 0 refers to node %d, but there are %d", n("nodes"), n("nodes"))},
        {f("nodes.int=5,2,%d", -1 - n("leafs")),
            f("CM_LoadMap: nodes lump: record 5 refers to leaf %d, but there are %d", n("leafs"), n("leafs"))},
        {f("leafbrushes.int=7,0,%d", n("brushes")),
            f("CM_LoadMap: leaf brushes lump: record 7 refers to brush %d, but there are %d", n("brushes"), n("brushes"))},
        {"leafsurfaces.int=0,0,-5",
            f("CM_LoadMap: leaf surfaces lump: record 0 refers to surface -5, but there are %d", n("surfaces"))},
        {f("leafs.int=2,10,%d leafs.int=2,11,1", n("leafbrushes")),
            f("CM_LoadMap: leafs lump: record 2 refers to 1 leaf brushes from %d, but there are %d", n("leafbrushes"),
                n("leafbrushes"))},
        {"leafs.int=2,10,0 leafs.int=2,11,0x7fffffff",
            f("CM_LoadMap: leafs lump: record 2 refers to 2147483647 leaf brushes from 0, but there are %d",
                n("leafbrushes"))},
        {"leafs.int=3,8,-1 leafs.int=3,9,1",
            f("CM_LoadMap: leafs lump: record 3 refers to 1 leaf surfaces from -1, but there are %d", n("leafsurfaces"))},
        {f("models.int=0,8,0 models.int=0,9,%d", n("brushes") + 1),
            f("CM_LoadMap: models lump: record 0 refers to %d brushes from 0, but there are %d", n("brushes") + 1,
                n("brushes"))},
        {f("models.int=4,6,%d models.int=4,7,1", n("surfaces")),
            f("CM_LoadMap: models lump: record 4 refers to 1 surfaces from %d, but there are %d", n("surfaces"),
                n("surfaces"))},
        // Models that each claim every brush: lists far larger than the map.
        {f("models.int=1,8,0 models.int=1,9,%d models.int=2,8,0 models.int=2,9,%d models.int=3,9,0 models.int=4,9,0",
             n("brushes"), n("brushes")),
            f("CM_LoadMap: models lump: the submodels list %d brushes and 0 surfaces, more than the map's %d and %d",
                2 * n("brushes"), n("brushes"), n("surfaces"))},
        // The tree.
        {"nodes.int=1,1,0", "CM_LoadMap: nodes lump: node 0 is entered twice, the tree has a cycle or a shared branch"},
        {"nodes.int=0,1,1 nodes.int=0,2,1",
            "CM_LoadMap: nodes lump: node 1 is entered twice, the tree has a cycle or a shared branch"},
        {f("nodes.int=%d,1,%d", n("nodes") - 1, n("nodes") - 1),
            f("CM_LoadMap: nodes lump: node %d is entered twice, the tree has a cycle or a shared branch",
                n("nodes") - 1)},
        // Areas and clusters.
        {"leafs.int=4,1,256", "CM_LoadMap: leafs lump: leaf 4 has area 256, outside -1 to 255"},
        {"leafs.int=4,1,0x7fffffff", "CM_LoadMap: leafs lump: leaf 4 has area 2147483647, outside -1 to 255"},
        {"leafs.int=4,1,-2", "CM_LoadMap: leafs lump: leaf 4 has area -2, outside -1 to 255"},
        {"leafs.int=4,0,0x40000000",
            f("CM_LoadMap: leafs lump: leaf 4 has cluster 1073741824, outside -1 to %d", n("leafs") - 1)},
        {"visibility.drop leafs.int=4,0,-9", f("CM_LoadMap: leafs lump: leaf 4 has cluster -9, outside -1 to %d", n("leafs") - 1)},
        // Visibility.
        {"visibility.length=4", "CM_LoadMap: visibility lump: 4 bytes are too few for its header"},
        {"visibility.int=0,0,100000",
            f("CM_LoadMap: visibility lump: 100000 clusters of 40 bytes do not fit its %ld bytes", size.at("visibility").bytes)},
        {"visibility.int=0,1,0",
            f("CM_LoadMap: visibility lump: 311 clusters of 0 bytes do not fit its %ld bytes", size.at("visibility").bytes)},
        {"visibility.int=0,0,0",
            f("CM_LoadMap: visibility lump: 0 clusters of 40 bytes do not fit its %ld bytes", size.at("visibility").bytes)},
        {"visibility.int=0,0,-1 visibility.int=0,1,-40",
            f("CM_LoadMap: visibility lump: -1 clusters of -40 bytes do not fit its %ld bytes", size.at("visibility").bytes)},
        {"visibility.int=0,0,10", "CM_LoadMap: visibility lump: 10 clusters, but the leafs use 311"},
        // Patches.
        {patch + f("surfaces.int=0,3,%d", n("drawverts") - 8),
            f("CM_LoadMap: surfaces lump: record 0 refers to 9 draw vertices from %d, but there are %d",
                n("drawverts") - 8, n("drawverts"))},
        {patch + "surfaces.int=0,3,-1",
            f("CM_LoadMap: surfaces lump: record 0 refers to 9 draw vertices from -1, but there are %d", n("drawverts"))},
        {patch + "surfaces.int=0,24,65 surfaces.int=0,25,65", "CMod_LoadSurfaces: MAX_PATCH_VERTS"},
        {patch + "surfaces.int=0,24,0x10000 surfaces.int=0,25,0x10000", "CMod_LoadSurfaces: MAX_PATCH_VERTS"},
        {patch + "surfaces.int=0,24,-3 surfaces.int=0,25,-3", "CM_LoadMap: surfaces lump: record 0 is a patch of -3 x -3 points"},
        {patch + f("surfaces.int=0,0,%d", n("shaders")),
            f("CM_LoadMap: surfaces lump: record 0 refers to shader %d, but there are %d", n("shaders"), n("shaders"))},
        // Triangle soups, which are read only when they collide.
        {"surfaces.int=0,2,3 surfaces.int=0,4,20000", "<no drop>"},
        {soup + "surfaces.int=0,4,10001", "CMod_LoadSurfaces: SHADER_MAX_VERTEXES"},
        {soup + "surfaces.int=0,6,60001", "CMod_LoadSurfaces: SHADER_MAX_INDEXES"},
        {soup + f("surfaces.int=0,3,%d", n("drawverts") - 2),
            f("CM_LoadMap: surfaces lump: record 0 refers to 3 draw vertices from %d, but there are %d",
                n("drawverts") - 2, n("drawverts"))},
        {soup + "surfaces.int=0,4,-3",
            f("CM_LoadMap: surfaces lump: record 0 refers to -3 draw vertices from 0, but there are %d", n("drawverts"))},
        {soup + f("surfaces.int=0,5,%d", n("drawindexes") - 1),
            f("CM_LoadMap: surfaces lump: record 0 refers to 3 draw indexes from %d, but there are %d",
                n("drawindexes") - 1, n("drawindexes"))},
        {soup + "drawindexes.int=0,0,0 drawindexes.int=1,0,1 drawindexes.int=2,0,3",
            "CMod_LoadSurfaces: Bad index in trisoup surface"},
        {soup + "drawindexes.int=0,0,0 drawindexes.int=1,0,-1 drawindexes.int=2,0,2",
            "CMod_LoadSurfaces: Bad index in trisoup surface"},
        {soup + "drawindexes.int=0,0,0 drawindexes.int=1,0,1 drawindexes.int=2,0,2", "<no drop>"},
    };
}

// Runs the whole table in one test, so the base map is measured once and the fixtures come from a
// single batch. EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the
// trace shows the operations of the one that failed.
TEST_F(MapTest, DamagedMapsDropNamingTheFault)
{
    std::vector<Case> cases = Cases(LumpSizes(kPak085, kBaseMap));
    std::string batch;
    // The index makes the names unique: case 12 becomes fixture "m12", which the loop below loads
    // by the same index.
    for (size_t i = 0; i < cases.size(); i++)
        batch += "m" + std::to_string(i) + " " + cases[i].ops + "\n";
    MapFixtures fixtures(kPak085, kBaseMap, batch);
    fixtures.Load();
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.ops);
        // The messages name the map "m"; each fixture has its own name in the package.
        std::string drop = DropMessage([&] { CM_LoadMap("m" + std::to_string(i)); });
        std::string pattern = c.drop;
        // Puts the fixture's name in place of the lone "m": for case 12 "nodes lump of m lies"
        // becomes "nodes lump of m12 lies". The spaces in the search keep words such as "map" or
        // "models" untouched. A digit follows the new "m", so the replaced text cannot match again
        // and the loop ends.
        for (size_t at = 0; (at = pattern.find(" m ", at)) != std::string::npos; at += 3)
            pattern.replace(at, 3, " m" + std::to_string(i) + " ");
        for (size_t at = 0; (at = pattern.find(" m:", at)) != std::string::npos; at += 3)
            pattern.replace(at, 3, " m" + std::to_string(i) + ":");
        EXPECT_TRUE(Matches(drop, pattern)) << drop;
        // This says most when the case before it was accepted, because `cm` then holds a full
        // model that the refused load has to clear. An accepted case is left out, as its leafs are
        // meant to remain.
        if (c.drop != "<no drop>") {
            EXPECT_EQ(cm.numLeafs, 0) << "a refused map leaves no model behind";
        }
    }
}

} // namespace
