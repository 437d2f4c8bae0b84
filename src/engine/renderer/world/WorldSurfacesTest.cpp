// The world's surface payloads and its vertex buffer over the maps of the installed game data,
// against a reading of the files written from the format alone, and over changed copies.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"
#include "engine/core/math/VectorInline.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/MapFileRecords.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/renderer/view/TangentSpace.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/TextureRecentre.h"
#include "engine/renderer/world/WorldPayloads.h"

namespace {

using namespace Renderer::Test;
using testing::HasSubstr;

// The textures package for the rows of the buffer table that name it; the other tests here load
// only the map paks.
constexpr const char* kTextures = "/usr/share/games/openarena/baseoa/pak4-textures.pk3";

// Runs the reference script and returns its output as text, which the callers split into lines.
// The first argument picks the mode, "recentre" for a whole pak or "surfaces" for one map.
std::string Reference(const std::vector<std::string>& arguments)
{
    return RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/world/testdata/world_surfaces_reference.py", arguments);
}

// A surface's data pointer points at the kind tag that its payload starts with, so the kind can be
// read before the payload's type is known.
SurfaceType KindOf(const worldSurface_t& surface)
{
    return *surface.data;
}

// The cast is unchecked: T has to be the type that KindOf stands for, or the fields are read from
// the wrong places.
template <typename T>
const T& Payload(const worldSurface_t& surface)
{
    return *reinterpret_cast<const T*>(surface.data);
}

// The normal the packed frame rebuilds.
void DecodedNormal(const std::int16_t packed[4], vec3_t normal)
{
    // A quaternion and its negation are the same rotation, so flipping all four components makes
    // the last one non-negative without turning the axes.
    const float sign = packed[3] < 0 ? -1.0f : 1.0f;
    quat_t q;
    // Scales the signed 16-bit range to -1 to 1, so 32767 becomes exactly 1.
    for (int i = 0; i < 4; ++i)
        q[i] = sign * static_cast<float>(packed[i]) / 32767.0f;
    // Of the three axes the quaternion gives, the third is the normal.
    axis_t axes;
    QuatToAxis(q, axes);
    for (int k = 0; k < 3; ++k)
        normal[k] = axes[2][k];
}

// Tells whether a triangle can define a tangent frame: it needs area both in texture space and in
// the world. NaN coordinates fail the comparisons, so they give false as well.
bool HasTextureMapping(const worldVertex_t& a, const worldVertex_t& b, const worldVertex_t& c)
{
    // Twice the signed area in texture space. Corners at (0, 0), (1, 0) and (0, 1) give 1 * 1 - 0
    // * 0 = 1, and three corners on one line give 0.
    const float determinant = (b.st[0] - a.st[0]) * (c.st[1] - a.st[1]) - (c.st[0] - a.st[0]) * (b.st[1] - a.st[1]);
    vec3_t e1, e2, cross;
    for (int k = 0; k < 3; ++k) {
        e1[k] = b.xyz[k] - a.xyz[k];
        e2[k] = c.xyz[k] - a.xyz[k];
    }
    // The cross product's length is twice the triangle's area, so its dot product with itself
    // tests the squared length and needs no root.
    CrossProduct(e1, e2, cross);
    return std::fabs(determinant) > 1e-6f && DotProduct(cross, cross) > 1e-6f;
}

// One shape for faces and soups, so the checks need not tell them apart. It borrows the payload's
// arrays and is good only as long as the loaded world is.
struct MeshView {
    int numVerts;
    const worldVertex_t* verts;
    int numTriangles;
    const srfTriangle_t* triangles;
};

// Whatever is not a Face is read as a triangle soup, so callers must sort out grids, flares and
// skipped surfaces first.
MeshView ViewOf(const worldSurface_t& surface)
{
    if (KindOf(surface) == SurfaceType::Face) {
        const auto& face = Payload<faceSurface_t>(surface);
        return {face.numVerts, face.verts, face.numTriangles, face.triangles};
    }
    const auto& soup = Payload<triSurface_t>(surface);
    return {soup.numVerts, soup.verts, soup.numTriangles, soup.triangles};
}

// Per map and surface, the whole numbers each vertex's texture coordinates move by.
using Offsets = std::map<std::string, std::map<int, std::vector<std::pair<double, double>>>>;

// Reads the reference's recentring offsets for a whole pak. Each line holds a map, a surface
// number and runs of count:s:t, one run for neighbouring vertices that move alike. "3:11:0 1:0:0"
// unpacks to four pairs, three of (11, 0) and one of (0, 0).
Offsets ReferenceOffsets(const char* pak)
{
    Offsets offsets;
    std::istringstream lines(Reference({"recentre", pak}));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string map;
        int surface = 0;
        fields >> map >> surface;
        // The lookup creates the entry, so a surface whose line has no runs still gets an empty
        // list.
        std::vector<std::pair<double, double>>& list = offsets[map][surface];
        std::string run;
        while (fields >> run) {
            // A run that cannot be parsed leaves the count at 0 and adds nothing; the comparison
            // of list size and vertex count in CheckMeshes then fails.
            int count = 0;
            double s = 0, t = 0;
            (void)std::sscanf(run.c_str(), "%d:%lf:%lf", &count, &s, &t);
            list.insert(list.end(), static_cast<size_t>(count), {s, t});
        }
    }
    return offsets;
}

// Lists the maps of whatever paks are loaded at the moment, so the caller has to load the pak
// first and clear the earlier ones.
std::vector<std::string> MapsOf(const char* pak)
{
    std::vector<std::string> names;
    for (const std::string& file : FS::PakPath::ListFiles("maps")) {
        // The length test keeps the subtraction from wrapping below zero and drops a file called
        // just ".bsp".
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".bsp") == 0)
            names.push_back("maps/" + file);
    }
    (void)pak;
    return names;
}

// Equality that also accepts NaN on both sides, as plain == is false for NaN even when the value
// came through untouched.
bool SameFloat(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Sums over all maps of both paks. The test puts lower bounds on them, so that it cannot pass by
// having compared next to nothing.
struct Tally {
    long meshes = 0;
    long vertices = 0;
    // Counts only vertices whose deciding triangle has a usable texture mapping; badFrames is the
    // part of these whose decoded normal is off.
    long framesChecked = 0;
    long badFrames = 0;
    long movedVertices = 0;
};

// One map's faces and soups against the file and the reference offsets.
void CheckMeshes(const bspWorld_t& world, const MapFileRecords& file, const std::map<int, std::vector<std::pair<double, double>>>& offsets, Tally& tally)
{
    for (int i = 0; i < world.numSurfaces; ++i) {
        const worldSurface_t& surface = world.surfaces[i];
        // Only these two kinds fit ViewOf.
        if (KindOf(surface) != SurfaceType::Face && KindOf(surface) != SurfaceType::Triangles)
            continue;
        SCOPED_TRACE(i);
        const MapFileRecords::Surface record = file.SurfaceAt(i);
        const MeshView mesh = ViewOf(surface);
        // A failed ASSERT leaves this function but not the test, which goes on with the next map.
        ASSERT_EQ(mesh.numVerts, record.numVerts);
        // Whole triangles only: a record with 7 indexes gives 2 triangles and the last index is
        // dropped.
        EXPECT_EQ(mesh.numTriangles, record.numIndexes / 3);
        // Comes before the lookup of the offsets, so the reference need not list a surface without
        // vertices.
        if (mesh.numVerts == 0)
            continue;
        tally.meshes++;
        const auto found = offsets.find(i);
        ASSERT_NE(found, offsets.end());
        // One pair for each vertex, which is what makes the indexing below valid.
        ASSERT_EQ(found->second.size(), static_cast<size_t>(mesh.numVerts));
        for (int v = 0; v < mesh.numVerts; ++v) {
            const MapFileRecords::Vertex source = file.VertexAt(record.firstVertex + v);
            const worldVertex_t& vertex = mesh.verts[v];
            const auto [s, t] = found->second[static_cast<size_t>(v)];
            // Adds 1 if the vertex moves in s, in t or in both.
            tally.movedVertices += s != 0 || t != 0;
            // The offset is narrowed to float before the subtraction, so the expected value is
            // worked out in single precision and can be compared exactly.
            EXPECT_PRED2(SameFloat, vertex.st[0], source.st[0] - static_cast<float>(s)) << v;
            EXPECT_PRED2(SameFloat, vertex.st[1], source.st[1] - static_cast<float>(t)) << v;
            // Some maps hold NaN lightmap coordinates; they come through as they are.
            EXPECT_PRED2(SameFloat, vertex.lightmap[0], source.lightmap[0]);
            EXPECT_PRED2(SameFloat, vertex.lightmap[1], source.lightmap[1]);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(vertex.xyz[k], source.xyz[k]);
        }
        // Each vertex keeps the frame of the last triangle that uses it.
        std::vector<int> last(static_cast<size_t>(mesh.numVerts), -1);
        // Later triangles overwrite earlier ones. Triangles (0, 1, 2) and (2, 1, 3) leave 0 for
        // vertex 0 and 1 for vertices 1, 2 and 3.
        for (int n = 0; n < mesh.numTriangles; ++n) {
            for (int index : mesh.triangles[n].indexes)
                last[static_cast<size_t>(index)] = n;
        }
        for (int v = 0; v < mesh.numVerts; ++v) {
            tally.vertices++;
            const worldVertex_t& vertex = mesh.verts[v];
            const int n = last[static_cast<size_t>(v)];
            // A vertex that is in no triangle has no frame, and its packed quaternion is all zero.
            if (n < 0) {
                EXPECT_THAT(vertex.qtangent, testing::Each(0)) << v;
                continue;
            }
            const int* index = mesh.triangles[n].indexes;
            // A triangle without area in either space gives no meaningful frame to compare, so its
            // vertices are left out of framesChecked too.
            if (!HasTextureMapping(mesh.verts[index[0]], mesh.verts[index[1]], mesh.verts[index[2]]))
                continue;
            tally.framesChecked++;
            vec3_t normal;
            DecodedNormal(vertex.qtangent, normal);
            // Written as a negated <= so that a NaN distance counts as a bad frame; a plain >
            // would let it pass.
            tally.badFrames += !(VectorDistance(normal, vertex.normal) <= 1e-3f);
        }
    }
}

using WorldSurfaces = WorldFixture;

// Works out from the file alone which kind each surface should load as, then hands the faces and
// soups to CheckMeshes. Flags come from the loaded shader that the file's record points to.
TEST_F(WorldSurfaces, EveryMapGivesEachSurfaceItsKindsPayloadAndRecentresByTheReference)
{
    int maps = 0;
    Tally tally;
    std::map<SurfaceType, long> kinds;
    for (const char* pak : {kPak085, kPak088}) {
        // One run of the script covers all maps of the pak, so it stays outside the loop over the
        // maps.
        const Offsets offsets = ReferenceOffsets(pak);
        LoadLegacyPak(pak);
        for (const std::string& map : MapsOf(pak)) {
            SCOPED_TRACE(map);
            Restart();
            // The first half of Load's result is the error that stopped the load; an empty string
            // means the world is there to be read.
            ASSERT_EQ(Load(map).first, "");
            maps++;
            const bspWorld_t& world = *R_WorldState().world;
            const MapFileRecords file(FS::PakPath::ReadFile(map));
            ASSERT_EQ(world.numSurfaces, file.NumSurfaces());
            for (int i = 0; i < world.numSurfaces; ++i) {
                const worldSurface_t& surface = world.surfaces[i];
                // This bit turns patches, soups and foliage into Skip, while faces and flares keep
                // their kinds whatever the flag says.
                const bool noDraw = world.shaders[file.SurfaceAt(i).shader].surfaceFlags & 0x80;
                // Stays the expectation for a record whose kind is none of 1 to 5.
                SurfaceType expected = SurfaceType::Bad;
                switch (file.SurfaceAt(i).kind) {
                case 1: expected = SurfaceType::Face; break;
                case 2: expected = noDraw ? SurfaceType::Skip : SurfaceType::Grid; break;
                case 3:
                case 5: expected = noDraw ? SurfaceType::Skip : SurfaceType::Triangles; break;
                case 4: expected = SurfaceType::Flare; break;
                }
                EXPECT_EQ(KindOf(surface), expected) << i;
                kinds[KindOf(surface)]++;
                // The starting values of a surface no view or light has touched yet: -1 for both
                // counters and no light bits.
                EXPECT_EQ(surface.viewCount, -1);
                EXPECT_EQ(surface.lightCount, -1);
                EXPECT_EQ(surface.lightBits, 0);
            }
            const auto found = offsets.find(map);
            ASSERT_NE(found, offsets.end());
            CheckMeshes(world, file, found->second, tally);
        }
        // MapsOf lists everything loaded, so without this the second pass would take in the first
        // pak's maps again and look them up in the wrong offsets.
        FS::PakPath::ClearPaks();
    }
    // The exact number of maps and the lower bounds below show that the loops really met every
    // kind they are meant to check.
    EXPECT_EQ(maps, 50);
    EXPECT_GT(kinds[SurfaceType::Skip], 500);
    EXPECT_GT(kinds[SurfaceType::Grid], 1500);
    EXPECT_GT(kinds[SurfaceType::Triangles], 1000);
    EXPECT_GT(tally.movedVertices, 1000);
    // At least nine in ten vertices must have had their frame compared, so the filter on texture
    // mapping cannot hide a broad failure.
    EXPECT_GT(tally.framesChecked, tally.vertices * 9 / 10);
    EXPECT_EQ(tally.badFrames, 0) << "of " << tally.framesChecked;
}

// Fields of the reference's lines.
std::vector<double> Numbers(std::istringstream& fields)
{
    // Reads on from where the stream stands, so the surface number and kind must be taken off
    // first. It stops at the end of the line or at the first field that is no number.
    std::vector<double> numbers;
    double value = 0;
    while (fields >> value)
        numbers.push_back(value);
    return numbers;
}

// The tolerance is absolute up to a size of 1 and relative beyond it: 1e-5 allows 0.02 at 2000. A
// tolerance of 0 asks for exact equality.
void ExpectNear(const float* actual, const double* expected, int count, double tolerance)
{
    for (int k = 0; k < count; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance * std::max(1.0, std::fabs(expected[k]))) << k;
}

// Compares the derived values, such as bounds, origin, radius and plane, with those the script
// works out from the same map.
TEST_F(WorldSurfaces, FacesSoupsAndFlaresMatchTheReferenceReading)
{
    LoadLegacyPak(kPak088);
    // Indexed by the kind number of the file: 1 for faces, 3 for soups, 4 for flares.
    int checked[10] = {};
    for (const char* map : {"maps/aggressor.bsp", "maps/am_lavactf.bsp"}) {
        SCOPED_TRACE(map);
        Restart();
        ASSERT_EQ(Load(map).first, "");
        const bspWorld_t& world = *R_WorldState().world;
        std::istringstream lines(Reference({"surfaces", MapSource(kPak088, map)}));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            // Each line starts with the surface number and its kind; the numbers after them depend
            // on the kind.
            int i = 0, kind = 0;
            fields >> i >> kind;
            SCOPED_TRACE(i);
            ASSERT_LT(i, world.numSurfaces);
            const worldSurface_t& surface = world.surfaces[i];
            const std::vector<double> n = Numbers(fields);
            // A flare's line has origin, colour and normal, three numbers each, and no fog or
            // lightmap, so it is handled before the common fields.
            if (kind == 4) {
                ASSERT_EQ(KindOf(surface), SurfaceType::Flare);
                ASSERT_EQ(n.size(), 9u);
                const auto& flare = Payload<flareSurface_t>(surface);
                ExpectNear(flare.origin, &n[0], 3, 0);
                ExpectNear(flare.color, &n[3], 3, 0);
                ExpectNear(flare.normal, &n[6], 3, 0);
                EXPECT_EQ(surface.lightmapNum, -1);
                checked[kind]++;
                continue;
            }
            // A line with nothing after the kind has no values to compare, and the surface is not
            // counted in checked.
            if (n.empty())
                continue;
            // Common layout of the other lines: 0 triangles, 1 fog, 2 lightmap, 3 to 8 the bounds,
            // 9 to 11 the origin, 12 the radius. A face adds its plane normal at 13 to 15 and the
            // distance at 16.
            EXPECT_EQ(surface.fogIndex, n[1]);
            EXPECT_EQ(surface.lightmapNum, n[2]);
            if (kind == 1) {
                ASSERT_EQ(KindOf(surface), SurfaceType::Face);
                ASSERT_EQ(n.size(), 17u);
                const auto& face = Payload<faceSurface_t>(surface);
                EXPECT_EQ(face.numTriangles, n[0]);
                ExpectNear(face.bounds[0], &n[3], 3, 0);
                ExpectNear(face.bounds[1], &n[6], 3, 0);
                ExpectNear(face.origin, &n[9], 3, 0);
                // Radius and plane distance get a small tolerance, unlike the bounds and origin,
                // which must match exactly.
                EXPECT_NEAR(face.radius, n[12], 1e-5 * std::max(1.0, n[12]));
                ExpectNear(face.plane.normal, &n[13], 3, 0);
                EXPECT_NEAR(face.plane.dist, n[16], 1e-5 * std::max(1.0, std::fabs(n[16])));
            } else {
                ASSERT_EQ(KindOf(surface), SurfaceType::Triangles);
                ASSERT_EQ(n.size(), 13u);
                const auto& soup = Payload<triSurface_t>(surface);
                EXPECT_EQ(soup.numTriangles, n[0]);
                ExpectNear(soup.bounds[0], &n[3], 3, 0);
                ExpectNear(soup.bounds[1], &n[6], 3, 0);
                ExpectNear(soup.origin, &n[9], 3, 0);
                EXPECT_NEAR(soup.radius, n[12], 1e-5 * std::max(1.0, n[12]));
            }
            checked[kind]++;
        }
    }
    // The sums are the face, soup and flare counts of the two maps, as the log lines in the table
    // of the next test give them, so no such surface went unchecked.
    EXPECT_EQ(checked[1], 964 + 652);
    EXPECT_EQ(checked[3], 24);
    EXPECT_EQ(checked[4], 66 + 30);
}

// The table: surfaces loaded, those in the buffers, the buffer sizes and the merging,
// each map with the textures package beside it (a shader whose image is missing becomes the
// default shader, which changes what merges).
TEST_F(WorldSurfaces, TheMapsFillTheBuffersAndMergeAsMeasured)
{
    // takingPart is the number of surfaces in the buffers, which can be lower than the counts in
    // loaded. For ps9ctf all three kinds take part, 993 + 124 + 36 = 1153; for am_thornish no
    // patch does, 2145 + 226 = 2371.
    struct Row {
        const char* pak;
        const char* map;
        bool textures;
        const char* loaded;
        int takingPart, verts, tris, merged, unmerged;
    };
    // slimefac comes twice with only the textures differing: 1997 surfaces take part with them,
    // 1917 faces and 80 patches, and 2002 without, which is all 85 patches.
    const Row rows[] = {
        {kPak088, "maps/aggressor.bsp", true, "964 faces, 0 meshes, 0 trisurfs, 66 flares 0 foliages", 964, 5614, 3273, 271, 176},
        {kPak088, "maps/am_lavactf.bsp", true, "652 faces, 8 meshes, 24 trisurfs, 30 flares 0 foliages", 676, 3876, 2464, 174, 158},
        {kPak088, "maps/am_thornish.bsp", true, "2145 faces, 520 meshes, 226 trisurfs, 135 flares 0 foliages", 2371, 22633, 17116, 351, 72},
        {kPak085, "maps/ps9ctf.bsp", true, "993 faces, 124 meshes, 36 trisurfs, 0 flares 0 foliages", 1153, 7964, 5648, 355, 338},
        {kPak088, "maps/slimefac.bsp", true, "1917 faces, 85 meshes, 0 trisurfs, 0 flares 0 foliages", 1997, 13004, 8853, 514, 504},
        {kPak088, "maps/slimefac.bsp", false, "1917 faces, 85 meshes, 0 trisurfs, 0 flares 0 foliages", 2002, 13024, 8863, 523, 191},
        {kPak088, "maps/oa_bases3.bsp", true, "464 faces, 0 meshes, 0 trisurfs, 16 flares 0 foliages", 464, 3159, 2380, 129, 83},
        {kPak088, "maps/czest2ctf.bsp", true, "6658 faces, 4 meshes, 288 trisurfs, 158 flares 0 foliages", 6946, 51778, 37152, 1538, 557},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.map) + (row.textures ? " with textures" : ""));
        Restart();
        // Drops the packages of the row before, so that a row without textures does not find them
        // still loaded.
        FS::PakPath::ClearPaks();
        if (row.textures)
            LoadLegacyPak(kTextures);
        LoadLegacyPak(row.pak);
        const auto [drop, log] = Load(row.map);
        ASSERT_EQ(drop, "");
        const bspWorld_t& world = *R_WorldState().world;
        EXPECT_THAT(log, HasSubstr(std::string("...loaded ") + row.loaded));
        EXPECT_THAT(log, HasSubstr("...calculating world VBO ( " + std::to_string(row.verts) + " verts " + std::to_string(row.tris) + " tris )"));
        EXPECT_THAT(log, HasSubstr("Processed " + std::to_string(row.takingPart) + " surfaces into " + std::to_string(row.merged)
            + " merged, " + std::to_string(row.unmerged) + " unmerged"));
        // Counts the surfaces that point at the world's own vertex buffer. Two null pointers would
        // match as well, so the count means something only together with the ASSERT_NE after it.
        int inBuffers = 0;
        for (int i = 0; i < world.numSurfaces; ++i) {
            const worldSurface_t& surface = world.surfaces[i];
            if (KindOf(surface) == SurfaceType::Face)
                inBuffers += Payload<faceSurface_t>(surface).vbo == world.vbo;
            if (KindOf(surface) == SurfaceType::Triangles)
                inBuffers += Payload<triSurface_t>(surface).vbo == world.vbo;
            if (KindOf(surface) == SurfaceType::Grid)
                inBuffers += Payload<gridSurface_t>(surface).vbo == world.vbo;
        }
        EXPECT_EQ(inBuffers, row.takingPart);
        ASSERT_NE(world.vbo, nullptr);
        EXPECT_EQ(world.vbo->vertexesNum, static_cast<uint32_t>(row.verts));
        // Three indexes for each triangle: aggressor's 3273 triangles make 9819.
        EXPECT_EQ(world.ibo->indexesNum, static_cast<uint32_t>(row.tris) * 3);
    }
}

// Changed copies of a real map, made once; Load(name) restarts and loads maps/<name>.bsp.
class WorldSurfaceCopies : public WorldFixture {
protected:
    // Returns the error and the log of the load. Earlier paks are cleared before the copies are
    // loaded, and the copies stay loaded afterwards, so a test can still read the changed file.
    std::pair<std::string, std::string> LoadCopy(const MapCopies& copies, const std::string& name)
    {
        Restart();
        FS::PakPath::ClearPaks();
        copies.Load();
        return Load("maps/" + name + ".bsp");
    }
    // Reads the unchanged map, which the tests need for finding the records to edit. It leaves no
    // pak loaded, so it has to run before the copies are loaded.
    static MapFileRecords Records(const char* map)
    {
        LoadLegacyPak(kPak088);
        MapFileRecords records(FS::PakPath::ReadFile(map));
        FS::PakPath::ClearPaks();
        return records;
    }
};

// A face with at least three triangles whose seventh index no other surface uses (surfaces
// share runs of the index lump).
int FaceWithAnOwnSeventhIndex(const MapFileRecords& file)
{
    // True if the slot of the index lump lies in the surface's half-open run: with firstIndex 12
    // and 6 indexes, slots 12 to 17.
    const auto uses = [&](int surface, int slot) {
        const MapFileRecords::Surface record = file.SurfaceAt(surface);
        return slot >= record.firstIndex && slot < record.firstIndex + record.numIndexes;
    };
    for (int i = 0; i < file.NumSurfaces(); ++i) {
        // Fewer than 9 indexes means fewer than three triangles.
        if (file.SurfaceAt(i).kind != 1 || file.SurfaceAt(i).numIndexes < 9)
            continue;
        const int slot = file.SurfaceAt(i).firstIndex + 6;
        int users = 0;
        for (int j = 0; j < file.NumSurfaces(); ++j)
            users += uses(j, slot);
        // The face itself is always one of the users, so 1 means that no other surface reads the
        // slot. With a second user, a bad value put there could stop the load on that surface
        // instead.
        if (users == 1)
            return i;
    }
    // No such face; the caller asserts against it before using the number.
    return -1;
}

// Three copies: one with a negative index, one with an index just past the vertices, and one whose
// only bad index lies outside the last whole triangle.
TEST_F(WorldSurfaceCopies, IndicesAreCheckedOverWholeTrianglesOnly)
{
    const MapFileRecords file = Records("maps/aggressor.bsp");
    const MapFileRecords::Surface first = file.SurfaceAt(0);
    const int big = FaceWithAnOwnSeventhIndex(file);
    ASSERT_GE(big, 0);
    const MapFileRecords::Surface face = file.SurfaceAt(big);
    // Builds one edit for the copies: the lump and value type, then record, slot in the record and
    // new value.
    const auto index = [](int at, int value) { return "drawindexes.int=" + std::to_string(at) + ",0," + std::to_string(value); };
    // Each line of the text is one copy, its name first. Indexes run from 0 to numVerts - 1, so
    // numVerts is the smallest value that is too large. The third copy sets the face's index count
    // to 7 and the seventh index to -1.
    const MapCopies copies(kPak088, "maps/aggressor.bsp",
        "negative " + index(first.firstIndex, -1) + "\n" + "past " + index(first.firstIndex + 5, first.numVerts) + "\n"
            + "seven surfaces.int=" + std::to_string(big) + ",6,7 " + index(face.firstIndex + 6, -1) + "\n");
    EXPECT_EQ(LoadCopy(copies, "negative").first, "Bad index in face surface");
    EXPECT_EQ(LoadCopy(copies, "past").first, "Bad index in face surface");
    // A load that stopped on an error leaves no world behind.
    EXPECT_EQ(R_WorldState().world, nullptr);
    // The seventh index is neither copied nor checked.
    ASSERT_EQ(LoadCopy(copies, "seven").first, "");
    const auto& loaded = Payload<faceSurface_t>(R_WorldState().world->surfaces[big]);
    // 7 / 3 rounds down to 2.
    EXPECT_EQ(loaded.numTriangles, 2);
    // k / 3 is the triangle and k % 3 the corner, so k = 4 is corner 1 of triangle 1.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(loaded.triangles[k / 3].indexes[k % 3], file.IndexAt(face.firstIndex + k));
}

// Surface 8 of am_lavactf is a soup. One copy breaks its third index, the other changes its kind
// from 3 to 5.
TEST_F(WorldSurfaceCopies, SoupsCheckTheirIndicesAndAFoliageLoadsAsTriangles)
{
    const MapFileRecords file = Records("maps/am_lavactf.bsp");
    const MapFileRecords::Surface soup = file.SurfaceAt(8);
    ASSERT_EQ(soup.kind, 3);
    const MapCopies copies(kPak088, "maps/am_lavactf.bsp",
        "bad drawindexes.int=" + std::to_string(soup.firstIndex + 2) + ",0," + std::to_string(soup.numVerts)
            + "\nfoliage surfaces.int=8,2,5\n");
    // Soups report a bad index with the same words as faces.
    EXPECT_EQ(LoadCopy(copies, "bad").first, "Bad index in face surface");
    const auto [drop, log] = LoadCopy(copies, "foliage");
    ASSERT_EQ(drop, "");
    // The changed surface moves from one count to the other: 24 soups become 23, and there is 1
    // foliage. Its payload is still that of a soup.
    EXPECT_THAT(log, HasSubstr("...loaded 652 faces, 8 meshes, 23 trisurfs, 30 flares 1 foliages"));
    const worldSurface_t& foliage = R_WorldState().world->surfaces[8];
    ASSERT_EQ(KindOf(foliage), SurfaceType::Triangles);
    EXPECT_EQ(Payload<triSurface_t>(foliage).numTriangles, soup.numIndexes / 3);
    EXPECT_EQ(foliage.lightmapNum, -1);
}

// Edits aggressor's first face to have no vertices, to have infinite and NaN texture coordinates,
// and to have coordinates so large that adding two of them overflows.
TEST_F(WorldSurfaceCopies, OutsideValuesLoadWithoutReadingPastTheRecord)
{
    const MapFileRecords file = Records("maps/aggressor.bsp");
    const MapFileRecords::Surface first = file.SurfaceAt(0);
    const std::string v0 = std::to_string(first.firstVertex);
    const std::string v1 = std::to_string(first.firstVertex + 1);
    // In the surface records slot 4 is the vertex count and slot 6 the index count; in the
    // vertices, floats 3 and 4 are s and t. 3e38 is still a finite float, but 3e38 + 3e38 is past
    // the largest one.
    const MapCopies copies(kPak088, "maps/aggressor.bsp",
        "empty surfaces.int=0,4,0 surfaces.int=0,6,0\n"
        "infinite drawverts.float=" + v0 + ",3,inf drawverts.float=" + v1 + ",4,-inf drawverts.float=" + v1 + ",3,nan\n"
        "huge drawverts.float=" + v0 + ",3,3e38 drawverts.float=" + v1 + ",3,3e38 drawverts.float="
            + std::to_string(first.firstVertex + 2) + ",3,3e38 drawverts.float=" + std::to_string(first.firstVertex + 3) + ",3,3e38\n");
    // The huge copy edits four vertices, which is the whole face only if it has exactly four.
    ASSERT_EQ(first.numVerts, 4);
    // A face without vertices: no vertex 0 to put the plane through.
    ASSERT_EQ(LoadCopy(copies, "empty").first, "");
    const auto& empty = Payload<faceSurface_t>(R_WorldState().world->surfaces[0]);
    EXPECT_EQ(empty.numVerts, 0);
    EXPECT_EQ(empty.numTriangles, 0);
    // With no vertex to measure, the distance is 0 and the bounds keep the value they start from,
    // 99999 on the low side.
    EXPECT_EQ(empty.plane.dist, 0.0f);
    EXPECT_EQ(empty.plane.normal[2], -1.0f);
    EXPECT_EQ(empty.bounds[0][0], 99999.0f);
    // Texture coordinates whose range is not finite, or whose sum is not, stay as they are.
    for (const char* name : {"infinite", "huge"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(LoadCopy(copies, name).first, "");
        const auto& face = Payload<faceSurface_t>(R_WorldState().world->surfaces[0]);
        ASSERT_EQ(face.numVerts, first.numVerts);
        // Read from the copy that was just loaded, since the expected coordinates are the edited
        // ones and not those of the original map.
        const MapFileRecords changed(FS::PakPath::ReadFile("maps/" + std::string(name) + ".bsp"));
        for (int v = 0; v < face.numVerts; ++v) {
            for (int k = 0; k < 2; ++k)
                EXPECT_PRED2(SameFloat, face.verts[v].st[k], changed.VertexAt(first.firstVertex + v).st[k]) << v << " " << k;
        }
    }
}

// aggressor's first face: vertices 0 to 3, triangles (0, 1, 2) and (2, 1, 3). Vertex 3's s is
// moved so that the second triangle's texture mapping turns the other way.
TEST_F(WorldSurfaceCopies, ASharedVertexKeepsTheLastTrianglesFrameAndAnUnusedOneNone)
{
    const MapFileRecords file = Records("maps/aggressor.bsp");
    const MapFileRecords::Surface first = file.SurfaceAt(0);
    // The expectations below rest on this exact layout, so other map data fails here with a clear
    // cause.
    ASSERT_EQ(first.numVerts, 4);
    for (int k = 0; k < 6; ++k)
        ASSERT_EQ(file.IndexAt(first.firstIndex + k), (std::vector<int>{0, 1, 2, 2, 1, 3}[k]));
    // The first copy sets vertex 3's s to 3. The second cuts the index count to 3, which leaves
    // triangle (0, 1, 2) and takes vertex 3 out of use.
    const MapCopies copies(kPak088, "maps/aggressor.bsp",
        "turned drawverts.float=" + std::to_string(first.firstVertex + 3) + ",3,3\nunused surfaces.int=0,6,3\n");

    ASSERT_EQ(LoadCopy(copies, "turned").first, "");
    const auto& face = Payload<faceSurface_t>(R_WorldState().world->surfaces[0]);
    // Works out the packed frame that a given triangle would give a given vertex: tangent and
    // binormal come from the triangle, the normal from the vertex itself.
    const auto frame = [&](int triangle, int vertex) {
        const int* index = face.triangles[triangle].indexes;
        const worldVertex_t* v = face.verts;
        vec3_t tangent, binormal;
        R_CalcTangentSpace(tangent, binormal, v[index[0]].xyz, v[index[1]].xyz, v[index[2]].xyz, v[index[0]].st, v[index[1]].st, v[index[2]].st);
        std::vector<std::int16_t> packed(4);
        R_TangentFrameToQtangent(tangent, binormal, v[vertex].normal, packed.data());
        return packed;
    };
    // Copies the four packed numbers into a vector, so that they compare by value and not as
    // pointers.
    const auto stored = [&](int vertex) { return std::vector<std::int16_t>(face.verts[vertex].qtangent, face.verts[vertex].qtangent + 4); };
    // Vertices 1 and 2 are in both triangles. The two candidate frames must differ first, or a
    // match with the second would not show which triangle was kept.
    for (int shared : {1, 2}) {
        SCOPED_TRACE(shared);
        ASSERT_NE(frame(0, shared), frame(1, shared)) << "the fixture's triangles must differ";
        EXPECT_EQ(stored(shared), frame(1, shared));
    }
    // Vertices 0 and 3 are in one triangle each, so there is only one frame they can have.
    EXPECT_EQ(stored(0), frame(0, 0));
    EXPECT_EQ(stored(3), frame(1, 3));

    // A new world is loaded from here on; face and the two lambdas refer to the one before it and
    // must not be used again.
    ASSERT_EQ(LoadCopy(copies, "unused").first, "");
    const auto& single = Payload<faceSurface_t>(R_WorldState().world->surfaces[0]);
    EXPECT_EQ(single.numTriangles, 1);
    EXPECT_THAT(single.verts[3].qtangent, testing::Each(0));
    EXPECT_THAT(single.verts[0].qtangent, testing::Not(testing::Each(0)));
}

// Gives the first five faces the lightmap numbers 0 to 4 and marks the map as deluxe mapped
// through its entity text.
TEST_F(WorldSurfaceCopies, DeluxeMapsHalveFaceLightmapNumbersFromTwoOn)
{
    const MapFileRecords file = Records("maps/aggressor.bsp");
    // Spaces separate the edits and line breaks the copies, so inside a value both are written as
    // escapes.
    std::string ops = "deluxe entities.text={\\n\"classname\"\\x20\"worldspawn\"\\n\"deluxeMapping\"\\x20\"1\"\\n}";
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(file.SurfaceAt(i).kind, 1);
        ops += " surfaces.int=" + std::to_string(i) + ",7," + std::to_string(i);
    }
    const MapCopies copies(kPak088, "maps/aggressor.bsp", ops + "\n");
    // The steps of LoadCopy are spelled out because deluxeMappingEnabled has to be set after the
    // restart and before the load.
    Restart();
    FS::PakPath::ClearPaks();
    copies.Load();
    R_WorldState().deluxeMappingEnabled = true;
    ASSERT_EQ(Load("maps/deluxe.bsp").first, "");
    ASSERT_TRUE(R_WorldState().worldHasDeluxeMaps);
    // 0 and 1 stay as they are; from 2 on the number is halved and rounded down: 2 and 3 give 1,
    // and 4 gives 2.
    const int expected[5] = {0, 1, 1, 1, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(R_WorldState().world->surfaces[i].lightmapNum, expected[i]) << i;
}

// The first surface of the kind that is drawn.
int FirstDrawn(const MapFileRecords& file, int kind)
{
    // Goes through the file's own shader flags, so it works before any map is loaded. It gives -1
    // if the map has no drawn surface of the kind.
    for (int i = 0; i < file.NumSurfaces(); ++i) {
        if (file.SurfaceAt(i).kind == kind && !(file.ShaderSurfaceFlags(file.SurfaceAt(i).shader) & 0x80))
            return i;
    }
    return -1;
}

// Sets the first vertex of one face, one patch and one soup to a known colour, then loads the map
// with and without the clamping key in its entities.
TEST_F(WorldSurfaceCopies, LegacyClampingShiftsTheColoursOfFacesSoupsAndPatches)
{
    // am_lavactf's patches are all undrawn; slimefac has no soups.
    for (const char* map : {"maps/am_lavactf.bsp", "maps/slimefac.bsp"}) {
        SCOPED_TRACE(map);
        const MapFileRecords file = Records(map);
        // In the order face, patch, soup; -1 marks a kind the map does not offer, and each use
        // below skips it.
        const int surfaces[3] = {FirstDrawn(file, 1), FirstDrawn(file, 2), FirstDrawn(file, 3)};
        // (100, 50, 25, 255) as a little-endian word.
        const std::string colour = std::to_string(static_cast<int32_t>(0xff19'3264u));
        // The entity text is left open here: one copy adds the clamping key before the closing
        // brace, the other closes it at once.
        const std::string ops = "entities.text={\\n\"classname\"\\x20\"worldspawn\"\\n\"mapOverBrightBits\"\\x20\"2\"\\n";
        std::string shifted = "shifted " + ops + "\"forceLegacyOverBrightClamping\"\\x20\"1\"\\n}";
        std::string plain = "plain " + ops + "}";
        for (int surface : surfaces) {
            if (surface < 0)
                continue;
            // Slot 10 of a vertex, counted in 32-bit words, holds its four colour bytes, so one
            // integer edit sets all of them.
            const std::string op = " drawverts.int=" + std::to_string(file.SurfaceAt(surface).firstVertex) + ",10," + colour;
            shifted += op;
            plain += op;
        }
        const MapCopies copies(kPak088, map, shifted + "\n" + plain + "\n");
        for (const bool legacy : {true, false}) {
            SCOPED_TRACE(legacy ? "legacy clamping" : "shifted by the shaders");
            ASSERT_EQ(LoadCopy(copies, legacy ? "shifted" : "plain").first, "");
            // A shift of 2 makes (100, 50, 25) into (400, 200, 100). As 400 does not fit a byte,
            // all three are scaled by 255 / 400 to 255, 127.5 and 63.75 and cut to 255, 127 and
            // 63, which keeps the hue. Alpha is not shifted.
            const std::vector<uint8_t> expected = legacy ? std::vector<uint8_t>{255, 127, 63, 255} : std::vector<uint8_t>{100, 50, 25, 255};
            const bspWorld_t& world = *R_WorldState().world;
            // Faces and soups keep the vertex order of the file, so the edited vertex is their
            // vertex 0. Patches are tessellated and get a search below.
            for (const int surface : {surfaces[0], surfaces[2]}) {
                if (surface < 0)
                    continue;
                EXPECT_THAT(ViewOf(world.surfaces[surface]).verts[0].color, testing::ElementsAreArray(expected));
            }
            if (surfaces[1] < 0)
                continue;
            // The control point is a corner of the tessellated grid.
            ASSERT_EQ(KindOf(world.surfaces[surfaces[1]]), SurfaceType::Grid);
            const auto& grid = Payload<gridSurface_t>(world.surfaces[surfaces[1]]);
            // Exactly one grid vertex may have the colour; the search compares all four bytes.
            int found = 0;
            for (int v = 0; v < grid.numVerts; ++v)
                found += std::vector<uint8_t>(grid.verts[v].color, grid.verts[v].color + 4) == expected;
            EXPECT_EQ(found, 1);
        }
    }
}

// Loads the unchanged map with merging switched off, then a copy in which every surface is a flare
// and nothing is left for the buffers.
TEST_F(WorldSurfaceCopies, WithoutMergingOrDrawnSurfacesTheBuffersAreBuiltOrNot)
{
    const MapFileRecords file = Records("maps/aggressor.bsp");
    std::string flares = "flares";
    // Slot 2 of a surface record is its kind, and 4 is a flare.
    for (int i = 0; i < file.NumSurfaces(); ++i)
        flares += " surfaces.int=" + std::to_string(i) + ",2,4";
    const MapCopies copies(kPak088, "maps/aggressor.bsp", "same\n" + flares + "\n");

    // The setting is put back right after the load and before the first ASSERT, as a failure there
    // would leave the test with merging still off for later ones.
    Cvar::SetValue("r_mergeLeafSurfaces", "0");
    const auto [drop, log] = LoadCopy(copies, "same");
    Cvar::SetValue("r_mergeLeafSurfaces", "1");
    ASSERT_EQ(drop, "");
    const bspWorld_t& world = *R_WorldState().world;
    // The same sizes as in the table for aggressor: merging changes how surfaces are grouped, not
    // what the buffers hold.
    EXPECT_THAT(log, HasSubstr("...calculating world VBO ( 5614 verts 3273 tris )"));
    EXPECT_THAT(log, testing::Not(HasSubstr("Processed ")));
    ASSERT_NE(world.vbo, nullptr);
    EXPECT_EQ(world.mergedSurfaces, nullptr);
    // With no merged surfaces the view list is the plain list of mark surfaces.
    for (int i = 0; i < world.numMarkSurfaces; ++i)
        EXPECT_EQ(world.viewSurfaces[i], world.markSurfaces[i]);
    // Every face has its range: the first indices, in the buffer order, cover the index buffer.
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < world.numSurfaces; ++i) {
        if (KindOf(world.surfaces[i]) == SurfaceType::Face)
            ranges.push_back({Payload<faceSurface_t>(world.surfaces[i]).firstIndex, Payload<faceSurface_t>(world.surfaces[i]).numTriangles * 3});
    }
    // Sorted by first index, each range has to start where the one before it ended, which rules
    // out both gaps and overlaps.
    std::sort(ranges.begin(), ranges.end());
    int next = 0;
    for (const auto& [firstIndex, count] : ranges) {
        EXPECT_EQ(firstIndex, next);
        next = firstIndex + count;
    }
    // Faces alone account for the whole index buffer, since this map has no patches or soups.
    EXPECT_EQ(next, 3273 * 3);

    const auto [flareDrop, flareLog] = LoadCopy(copies, "flares");
    ASSERT_EQ(flareDrop, "");
    // The 964 faces and the 66 flares of the original add up to 1030.
    EXPECT_THAT(flareLog, HasSubstr("0 trisurfs, 1030 flares"));
    EXPECT_THAT(flareLog, testing::Not(HasSubstr("calculating world VBO")));
    EXPECT_EQ(R_WorldState().world->vbo, nullptr);
    EXPECT_EQ(R_WorldState().world->ibo, nullptr);
    EXPECT_EQ(R_WorldState().world->mergedSurfaces, nullptr);
}

// Checks the offset for one coordinate range at a time, without any map.
TEST(TextureRecentre, OffsetsRoundHalvesToEvenAndLeaveNonFiniteRangesAlone)
{
    struct Case {
        // The bias is 1 for faces and soups and 0 for patches.
        float low, high, bias, offset;
    };
    // The offset is (low + high - bias) / 2, rounded. The first row gives (10.2 + 12.6 - 1) / 2 =
    // 10.9, so 11. A half goes to the even neighbour: 2.5 to 2, 3.5 to 4 and -7.5 to -8. A range
    // or sum that is not finite gives 0, so nothing moves.
    const Case cases[] = {
        {10.2f, 12.6f, 1.0f, 11.0f},
        {3.0f, 3.0f, 1.0f, 2.0f}, // 2.5
        {4.0f, 4.0f, 1.0f, 4.0f}, // 3.5
        {10.2f, 12.6f, 0.0f, 11.0f}, // patches: 11.4
        {2.5f, 2.5f, 0.0f, 2.0f},
        {-7.5f, -7.5f, 0.0f, -8.0f},
        {0.0f, INFINITY, 1.0f, 0.0f},
        {-INFINITY, 0.0f, 0.0f, 0.0f},
        {NAN, NAN, 1.0f, 0.0f},
        {3e38f, 3e38f, 1.0f, 0.0f}, // the sum is past the largest float
        {1e30f, 1e30f, 1.0f, 1e30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " " << c.high << " " << c.bias);
        EXPECT_EQ(R_TextureRecentreOffset(c.low, c.high, c.bias), c.offset);
    }
}

// Vertices joined by triangles must move together or the texture would tear, while parts that
// share no vertex each get their own offset.
TEST(TextureRecentre, EachConnectedComponentMovesOnItsOwn)
{
    std::vector<worldVertex_t> verts(7);
    // For the first triangle s runs from 10.2 to 12.6 and t from 0.5 to 1.5: 10.9 rounds to 11,
    // and (2 - 1) / 2 = 0.5 rounds to the even 0. For the second, -5.125 rounds to -5 and 2.25 to
    // 2.
    const float st[7][2] = {{10.2f, 0.5f}, {12.6f, 0.5f}, {11.0f, 1.5f}, {-5.25f, 3.0f}, {-4.0f, 3.5f}, {-4.5f, 2.0f}, {8.5f, 8.5f}};
    for (size_t i = 0; i < verts.size(); ++i) {
        verts[i].st[0] = st[i][0];
        verts[i].st[1] = st[i][1];
        // A copy of s in the lightmap coordinate, to show later that only st is moved.
        verts[i].lightmap[0] = st[i][0];
    }
    // Two triangles that share no vertex; vertex 6 is in none.
    const srfTriangle_t triangles[] = {{{0, 1, 2}}, {{3, 4, 5}}};
    // This test has no world fixture, so it sets up and shuts down the hunk around the call
    // itself. The vertices are in a vector and stay readable afterwards.
    Hunk_Init(1);
    R_RecentreSurfaceTextureCoordinates(verts, triangles);
    Hunk_Shutdown();
    // Offsets (11, 0), (-5, 2) and (8, 8): (min + max - 1) / 2 rounded.
    const float expected[7][2] = {{10.2f - 11, 0.5f}, {12.6f - 11, 0.5f}, {0, 1.5f}, {-0.25f, 1}, {1, 1.5f}, {0.5f, 0}, {0.5f, 0.5f}};
    // Exact comparison works because the expected values are written as the same single-precision
    // subtractions, such as 10.2f - 11.
    for (size_t i = 0; i < verts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(verts[i].st[0], expected[i][0]);
        EXPECT_EQ(verts[i].st[1], expected[i][1]);
        EXPECT_EQ(verts[i].lightmap[0], st[i][0]);
    }
}

} // namespace
