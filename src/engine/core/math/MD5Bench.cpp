/*
 * Measures how fast the hexadecimal digest runs over 256 MiB held in memory, beside the md5sum
 * tool run on a file with the same bytes. Both report bytes per second, so the figures can be
 * compared directly.
 */
#include "engine/core/math/MD5.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr int kBytes = 256 << 20;

const std::vector<char>& Data()
{
    // Filled once, on the first call, which both benchmarks make before their timed loop. The
    // fixed seed gives the same bytes in every run.
    static const std::vector<char> data = [] {
        std::vector<char> bytes(kBytes);
        std::mt19937 random(1321);
        for (char& c : bytes)
            c = static_cast<char>(random());
        return bytes;
    }();
    return data;
}

void BM_MD5HexDigest256MiB(benchmark::State& state)
{
    const std::vector<char>& data = Data();
    for (auto _ : state) {
        // Cleared for every pass, because the digest is appended to the text already there.
        char out[33] = {};
        Com_MD5HexDigest(data.data(), kBytes, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}
BENCHMARK(BM_MD5HexDigest256MiB)->Unit(benchmark::kMillisecond);

// The system's md5sum on the same bytes from a file in the page cache, for comparison.
void BM_Md5sumTool256MiB(benchmark::State& state)
{
    const std::vector<char>& data = Data();
    std::string pattern = (std::filesystem::temp_directory_path() / "vexmor-md5bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path file = std::filesystem::path(pattern) / "data";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // md5sum reads it.
    std::ofstream(file, std::ios::binary).write(data.data(), kBytes);
    const std::string command = "md5sum '" + file.string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("md5sum failed");
            break;
        }
    }
    std::filesystem::remove_all(pattern);
    state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}
// The work happens in a child process, so wall-clock time is what counts.
BENCHMARK(BM_Md5sumTool256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
