// Loading the collision model of each real map against reading the map file's bytes out of
// its package, which every load starts with; and for the largest map, building the facets of
// its patches against loading it without them.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/collision/CMAlloc.h"
#include "engine/collision/CollisionModel.h"
#include "engine/collision/LoadMap.h"
#include "engine/collision/PatchFacets.h"
#include "engine/collision/TriangleSoupFacets.h"
#include "engine/collision/SurfaceCollide.h"
#include "engine/collision/detail/BspFile.h"
#include "engine/collision/testing/GameData.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"

namespace {

// One package and the maps to measure from it. The release is only a label in the benchmark names;
// it keeps apart maps found in both packages, such as oa_minia.
struct Corpus {
    const char* release;
    const char* pak;
    std::initializer_list<const char*> maps;
};

const Corpus kCorpora[] = {
    {"085", CollisionTest::kPak085,
        {"am_underworks", "am_underworks2", "blitzkrieg3", "ctf_compromise", "ctf_gate1", "ctf_inyard", "hydronex2",
            "oa_koth2", "oa_minia", "oa_reptctf11", "ps37ctf2", "ps9ctf"}},
    {"088", CollisionTest::kPak088,
        {"aggressor", "am_galmevish2", "am_lavaarena", "am_lavactf", "am_lavactfxl", "am_mckinleyish2",
            "am_spacecont", "am_thornish", "am_underworks2", "cbctf1", "czest1dm", "czest2ctf", "czest3ctf", "delta",
            "mlca1", "mlctf1beta", "oasago1", "oasago2", "oa_bases3", "oa_bases3p3ta", "oa_bases3plus3", "oa_bases7",
            "oa_ctf2", "oa_ctf2old", "oa_ctf4ish", "oa_koth1", "oa_koth2", "oa_minia", "oa_shouse", "oa_spirit3",
            "oa_thor", "ps37ctf2", "ps9ctf", "pul1ctf", "pul1duel-oa", "pxlfan", "sleekgrinder", "slimefac"}},
};

// Clears the loaded packages first, so that a map name present in both releases is read from the
// given one. Dependencies are skipped, which leaves this package alone in the search.
void LoadOnly(const char* pak)
{
    FS::PakPath::ClearPaks();
    FS::PakPath::LoadPak({"bench", "", std::nullopt, FS::PAK_ZIP, pak}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
}

// The baseline for LoadCollisionMap: the same file, read but not parsed. The package is opened
// before the timed loop, so only the read of the map is measured.
void ReadMapFile(benchmark::State& state, const char* pak, std::string map)
{
    LoadOnly(pak);
    std::string path = "maps/" + map + ".bsp";
    size_t bytes = 0;
    for (auto _ : state) {
        std::string file = FS::PakPath::ReadFile(path);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    // Every iteration reads the same file, so the last size times the iterations is the total,
    // from which the library reports a throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Each iteration loads over the model of the one before, so from the second on the time includes
// releasing the old model. The final clear keeps the last map from staying loaded into the next
// benchmark.
void LoadCollisionMap(benchmark::State& state, const char* pak, std::string map)
{
    LoadOnly(pak);
    for (auto _ : state) {
        CM_LoadMap(map);
        benchmark::DoNotOptimize(cm.numLeafs);
    }
    state.counters["leafs"] = cm.numLeafs;
    CM_ClearMap();
}

// The largest map file of the packages, and the map with the most patches.
struct FacetMap {
    const char* release;
    const char* pak;
    const char* map;
};
const FacetMap kFacetMaps[] = {
    {"085", CollisionTest::kPak085, "ctf_compromise"},
    {"088", CollisionTest::kPak088, "am_thornish"},
};

using namespace Collision::detail;

constexpr int32_t kPlanarType = 1;

// A view, not a copy: the string must outlive the span and must not be reallocated while it is
// used.
std::span<const uint8_t> Bytes(const std::string& file)
{
    return {reinterpret_cast<const uint8_t*>(file.data()), file.size()};
}

// The input of one surface's facets: a patch's control points, or a soup's vertices and indexes.
struct SurfaceInput {
    int width;
    int height;
    // Flat x, y, z triples, so a 3 by 3 patch holds 27 floats.
    std::vector<float> points;
    // Stays empty for a patch, whose shape follows from width and height.
    std::vector<int32_t> indexes;
};

// Copies the surfaces of one type out of the map file, so that BuildFacets can time the builders
// without any parsing. The numbers passed to Int are positions of 4-byte fields in the surface
// record: 2 is the type, 3 and 4 the first vertex and vertex count, 5 and 6 the same for indexes,
// 24 and 25 the patch's width and height.
std::vector<SurfaceInput> ReadSurfaces(const std::string& file, CollisionSurfaceType type)
{
    BspFile bsp = BspFile::Open("bench", Bytes(file));
    LumpRecords surfaces = bsp.Records(Lump::Surfaces, kSurfaceSize);
    LumpRecords verts = bsp.Records(Lump::DrawVerts, kDrawVertSize);
    LumpRecords indexes = bsp.Records(Lump::DrawIndexes, kIndexSize);
    std::vector<SurfaceInput> inputs;
    for (int32_t i = 0; i < surfaces.Count(); i++) {
        if (surfaces.Int(i, 2) != static_cast<int32_t>(type))
            continue;
        SurfaceInput input {surfaces.Int(i, 24), surfaces.Int(i, 25), {}, {}};
        // A patch's control points form a grid, so 3 by 5 means 15 vertices; a soup states its
        // count in the record.
        int32_t numVerts = type == CollisionSurfaceType::Patch ? input.width * input.height : surfaces.Int(i, 4);
        for (int32_t k = 0; k < numVerts; k++) {
            for (int axis = 0; axis < 3; axis++)
                input.points.push_back(verts.Float(surfaces.Int(i, 3) + k, axis));
        }
        if (type == CollisionSurfaceType::TriangleSoup) {
            // Indexes are copied unchanged and go with points, which begins at this surface's own
            // first vertex.
            for (int32_t k = 0; k < surfaces.Int(i, 6); k++)
                input.indexes.push_back(indexes.Int(surfaces.Int(i, 5) + k, 0));
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

std::string ReadMap(const FacetMap& map)
{
    LoadOnly(map.pak);
    return FS::PakPath::ReadFile("maps/" + std::string(map.map) + ".bsp");
}

// Builds the facets of all surfaces of one type per iteration. Reading and parsing the map happen
// once, before the timing starts.
void BuildFacets(benchmark::State& state, const FacetMap& map, CollisionSurfaceType type)
{
    std::vector<SurfaceInput> inputs = ReadSurfaces(ReadMap(map), type);
    long facets = 0;
    for (auto _ : state) {
        // Starts again each iteration, so the counter reports the facets of one pass and not a sum
        // that grows with the iterations.
        facets = 0;
        for (const SurfaceInput& input : inputs) {
            // The builders take arrays of three-float vectors, which the flat list already matches
            // in layout; its size divided by 3 is the vertex count.
            const auto* points = reinterpret_cast<const vec3_t*>(input.points.data());
            const cSurfaceCollide_t* sc = type == CollisionSurfaceType::Patch
                ? CM_GeneratePatchFacets(input.width, input.height, points)
                : CM_GenerateTriangleSoupCollide(static_cast<int>(input.points.size() / 3), points,
                      static_cast<int>(input.indexes.size()), input.indexes.data());
            facets += sc->numFacets;
        }
        // Releases what the builders took from CM_Alloc, so memory does not grow with the
        // iterations. It runs inside the timed loop, so its cost is part of the result.
        CM_FreeAllocations();
    }
    state.counters["surfaces"] = static_cast<double>(inputs.size());
    state.counters["facets"] = static_cast<double>(facets);
}

// The map with every patch made a planar surface, which gets no collision form.
std::string WithoutPatches(std::string file)
{
    BspFile bsp = BspFile::Open("bench", Bytes(file));
    std::span<const uint8_t> surfaces = bsp.Bytes(Lump::Surfaces);
    // Offset of the surface records from the start of the file. The views are read-only, so the
    // change below goes through the string itself at this offset.
    size_t first = static_cast<size_t>(surfaces.data() - Bytes(file).data());
    LumpRecords records(surfaces, kSurfaceSize);
    for (int32_t i = 0; i < records.Count(); i++) {
        if (records.Int(i, 2) != static_cast<int32_t>(CollisionSurfaceType::Patch))
            continue;
        // The value 1 as a little-endian 32-bit integer. The type is field 2 of the record, hence
        // 2 * 4 = 8 bytes into it.
        const uint8_t planar[4] = {kPlanarType, 0, 0, 0};
        std::memcpy(file.data() + first + static_cast<size_t>(i) * kSurfaceSize + 8, planar, sizeof planar);
    }
    return file;
}

// Loads from memory: the file's reading is measured by ReadMapFile.
void LoadCollisionMapFromMemory(benchmark::State& state, const FacetMap& map, bool withPatches)
{
    // Read and, if asked, patched once before the timing. The time with patches minus the time
    // without them shows what their collision form adds to a load.
    std::string file = ReadMap(map);
    if (!withPatches)
        file = WithoutPatches(std::move(file));
    for (auto _ : state) {
        CM_LoadMapFromMemory(map.map, Bytes(file), {});
        benchmark::DoNotOptimize(cm.numLeafs);
    }
    CM_ClearMap();
}

// The constant exists so that its initialiser registers the benchmarks before main. It stands
// below kFacetMaps because constants in one source file are initialised from top to bottom.
const bool kFacetsRegistered = [] {
    for (const FacetMap& map : kFacetMaps) {
        std::string suffix = std::string(map.release) + "/" + map.map;
        benchmark::RegisterBenchmark(("BuildPatchFacets/" + suffix).c_str(), BuildFacets, map,
            CollisionSurfaceType::Patch)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BuildTriangleSoupFacets/" + suffix).c_str(), BuildFacets, map,
            CollisionSurfaceType::TriangleSoup)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LoadCollisionMapFromMemory/" + suffix).c_str(), LoadCollisionMapFromMemory,
            map, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LoadCollisionMapWithoutFacets/" + suffix).c_str(),
            LoadCollisionMapFromMemory, map, false)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// Registered before main from the fixed list of maps in the packages; the packages are read
// only when a benchmark runs.
const bool kRegistered = [] {
    // Gives each map a pair of names with the same ending, such as ReadMapFile/085/hydronex2 and
    // LoadCollisionMap/085/hydronex2, so a name filter can pick one map or release and set the two
    // times side by side.
    for (const Corpus& corpus : kCorpora) {
        for (const char* map : corpus.maps) {
            std::string suffix = std::string(corpus.release) + "/" + map;
            benchmark::RegisterBenchmark(("ReadMapFile/" + suffix).c_str(), ReadMapFile, corpus.pak, map)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("LoadCollisionMap/" + suffix).c_str(), LoadCollisionMap, corpus.pak, map)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
