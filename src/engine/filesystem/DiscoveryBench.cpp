/*
 * Times FS::RefreshPaks over a generated package tree and, for comparison, the find command over
 * the same tree. Both benchmarks ask PackageTree for the tree before their timing loops begin, so
 * creating the files is not measured. Each publishes the number of entries it met as a counter,
 * which shows whether a run covered the whole tree.
 */
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/core/string/Format.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/testing/TestTree.h"

namespace {

// 5 000 empty package files in 500 folders (50 folders of 10 sub-folders, 10 packages each).
const FS::Test::TestTree& PackageTree()
{
    // A static, so the tree is removed at exit.
    static const FS::Test::TestTree tree;
    // The library may call a benchmark function several times; this static initialiser fills the
    // tree on the first call only.
    static const bool filled = [] {
        for (int top = 0; top < 50; top++) {
            for (int sub = 0; sub < 10; sub++) {
                // The version differs per folder: group12/set3 holds pak0_1.123.kzp to
                // pak9_1.123.kzp.
                for (int pak = 0; pak < 10; pak++)
                    tree.Write(Str::Format("pkg/group%d/set%d/pak%d_1.%d.kzp", top, sub, pak, top * 10 + sub));
            }
        }
        return true;
    }();
    (void)filled;
    return tree;
}

void BM_RefreshPaks5000(benchmark::State& state)
{
    FS::pakSearchPaths = {PackageTree().Path("pkg")};
    for (auto _ : state) {
        FS::RefreshPaks();
        benchmark::DoNotOptimize(FS::availablePaks.data());
    }
    state.counters["paks"] = static_cast<double>(FS::availablePaks.size());
    FS::availablePaks.clear();
    FS::pakSearchPaths.clear();
}
BENCHMARK(BM_RefreshPaks5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: find(1) walking the same tree, its output read through a pipe.
void BM_FindCommand5000(benchmark::State& state)
{
    std::string command = "find '" + PackageTree().Path("pkg") + "'";
    size_t lines = 0;
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("popen failed");
            return;
        }
        char buffer[65536];
        // Restarted per iteration, so the counter shows one walk and not the sum.
        lines = 0;
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            for (size_t i = 0; i < got; i++)
                lines += buffer[i] == '\n';
        }
        ::pclose(pipe);
    }
    // find also prints folders: 5 000 files, 500 sub-folders, 50 folders and the root make 5 551
    // lines.
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FindCommand5000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
