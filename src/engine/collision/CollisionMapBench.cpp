// Loading the collision model of each real map against reading the map file's bytes out of
// its package, which every load starts with.
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "engine/collision/CollisionModel.h"
#include "engine/collision/LoadMap.h"
#include "engine/collision/testdata/GameData.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"

namespace {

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

void LoadOnly(const char* pak)
{
    FS::PakPath::ClearPaks();
    FS::PakPath::LoadPak({"bench", "", std::nullopt, FS::PAK_ZIP, pak}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
}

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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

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

// Registered before main from the fixed list of maps in the packages; the packages are read
// only when a benchmark runs.
const bool kRegistered = [] {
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
