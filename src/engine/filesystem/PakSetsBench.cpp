/*
 * Times a full change of package set against the bare cost of indexing the same zips. Both cases
 * share one generated set of packages and run between Prepare, which points the search path and
 * cvars at it, and Finish, which records the file count and empties the global state. The
 * difference between the two results is the cost of unloading, rescanning and resolving
 * dependencies.
 */
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"

namespace {

using FS::Test::Quote;

// Counts the base package too, so the dependencies are dep01 to dep19; with kEntries each, the set
// has 200000 small files.
constexpr int kPackages = 20;
constexpr int kEntries = 10000;

// A base package "tallowmere" whose DEPS name the 19 others; every package holds kEntries
// small files of its own. Made once for all cases.
struct BaseSet {
    BaseSet()
    {
        std::string pkg = tree.Path("pkg");
        // Paths start with the package name, so no two packages share one. In dep01, entry 100
        // becomes dep01/d3/f100.txt, as 100 % 97 is 3, and contains the text 100.
        ok = FS::Test::RunPython("import zipfile, os\n"
                                 "pkg = " + Quote(pkg) + "\n"
                                 "os.makedirs(pkg, exist_ok=True)\n"
                                 "names = ['tallowmere'] + ['dep%02d' % k for k in range(1, " + std::to_string(kPackages) + ")]\n"
                                 "for k, name in enumerate(names):\n"
                                 "    with zipfile.ZipFile(os.path.join(pkg, name + '_1.kzp'), 'w', zipfile.ZIP_STORED) as z:\n"
                                 "        if k == 0:\n"
                                 "            z.writestr('DEPS', ''.join(n + '\\n' for n in names[1:]))\n"
                                 "        for i in range(" + std::to_string(kEntries) + "):\n"
                                 "            z.writestr('%s/d%d/f%d.txt' % (name, i % 97, i), str(i))\n");
    }
    FS::Test::TestTree tree;
    bool ok = false;
};

BaseSet& TheBaseSet()
{
    static BaseSet set;
    return set;
}

// On false the case is already marked as skipped, and the caller must return without entering its
// loop.
bool Prepare(benchmark::State& state)
{
    BaseSet& set = TheBaseSet();
    if (!set.ok) {
        state.SkipWithError("could not make the packages");
        return false;
    }
    // Set before ClearPaks, which rescans the search paths and so fills availablePaks.
    FS::pakSearchPaths = {set.tree.Path("pkg")};
    Cvar::SetValue("fs_basepak", "tallowmere");
    Cvar::SetValue("fs_extrapaks", "");
    FS::PakPath::ClearPaks();
    return true;
}

void Finish(benchmark::State& state)
{
    // Counted before the unload empties the map. The available list is cleared last, because
    // ClearPaks scans again while the search path is still set.
    state.counters["files"] = static_cast<double>(FS::fileMap.size());
    FS::PakPath::ClearPaks();
    FS::pakSearchPaths.clear();
    FS::availablePaks.clear();
}

// What a drop or a disconnect does: unload everything, rescan, load the base set.
void BM_PakSetChange(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    for (auto _ : state) {
        FS::PakPath::ClearPaks();
        FS_LoadBasePaks();
    }
    Finish(state);
}
BENCHMARK(BM_PakSetChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: opening and indexing the same zips, with nothing looked up or rescanned.
void BM_IndexSameZipsOnce(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    // A copy, because the ClearPaks in the loop rescans and rewrites availablePaks.
    std::vector<FS::PakInfo> paks = FS::availablePaks;
    for (auto _ : state) {
        // Unloading and rescanning are kept out of the measured time.
        state.PauseTiming();
        FS::PakPath::ClearPaks();
        state.ResumeTiming();
        // The dependencies are in this list themselves, so Skip still gets every package loaded,
        // once.
        for (const FS::PakInfo& pak : paks)
            FS::PakPath::LoadPak(pak, std::nullopt, "", FS::PakPath::Dependencies::Skip);
    }
    Finish(state);
}
BENCHMARK(BM_IndexSameZipsOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
