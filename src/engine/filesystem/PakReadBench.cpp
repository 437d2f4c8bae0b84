/*
 * Times reading a whole package and indexing a large one, with the unzip program and a bare zlib
 * loop as comparisons. The read cases go through the members of kGameDataPak and report
 * throughput; the index and lookup cases use a generated zip. Loaded packages live in the global
 * FS::fileMap, so a case that loads one clears it at its end. Preparation stays ahead of the timed
 * loop, except where loading is itself what is measured.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <unzip.h>
#include <zlib.h>

#include "engine/core/testing/RandomCaseNames.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"

namespace {

using FS::Test::kGameDataPak;
using FS::Test::Quote;

// Bytes of a command's standard output, read through a pipe.
size_t PipeBytes(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    // 64 KiB, static to keep it off the stack; calls from two threads at once would share it.
    static char buffer[1 << 16];
    size_t total = 0;
    // fread fills the whole buffer until the pipe ends, then returns 0: 150000 bytes arrive as
    // 65536, 65536 and 18928.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        total += got;
    ::pclose(pipe);
    return total;
}

// Clearing first makes fileMap hold this package alone, and Skip keeps the packages it depends on
// from adding their files.
void LoadOnly(const FS::PakInfo& pak)
{
    FS::PakPath::ClearPaks();
    FS::PakPath::LoadPak(pak, std::nullopt, "", FS::PakPath::Dependencies::Skip);
}

void BM_PakReadAllMembers(benchmark::State& state)
{
    LoadOnly(FS::Test::ZipPak(kGameDataPak, "pak6-patch085", ""));
    // The paths are copied out before the timing, so the loop pays for reading and not for walking
    // the map.
    std::vector<std::string> paths;
    for (const auto& [path, entry] : FS::fileMap)
        paths.push_back(path);
    size_t bytes = 0;
    for (auto _ : state) {
        // Reset on each pass, so that after the loop it holds the size of one pass, which is then
        // multiplied by the iterations: 3 MB over 10 passes counts as 30 MB.
        bytes = 0;
        for (const std::string& path : paths)
            bytes += FS::PakPath::ReadFile(path).size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["files"] = static_cast<double>(paths.size());
    FS::PakPath::ClearPaks();
}
BENCHMARK(BM_PakReadAllMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: unzip extracting every member of the same archive to a pipe.
void BM_UnzipPipeAllMembers(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
        bytes = PipeBytes("unzip -p " + Quote(kGameDataPak));
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
// Real time is needed here because unzip works in a child process, whose CPU time this process is
// not charged for. The cases compared with it use the same clock.
BENCHMARK(BM_UnzipPipeAllMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Member {
    uint64_t dataOffset;
    uint64_t compressedSize;
    uint64_t size;
    bool deflated;
};

// Where each member's data lies, found once outside the timing.
std::vector<Member> MembersOf(const char* path)
{
    std::vector<Member> members;
    unzFile archive = unzOpen64(path);
    for (int result = unzGoToFirstFile(archive); result == UNZ_OK; result = unzGoToNextFile(archive)) {
        unz_file_info64 info;
        (void)unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        // Empty members and directories have no data to inflate. The member must be open before
        // its stream position is asked for, since the data starts after a local header of variable
        // length.
        if (info.uncompressed_size == 0 || unzOpenCurrentFile(archive) != UNZ_OK)
            continue;
        members.push_back({unzGetCurrentFileZStreamPos64(archive), info.compressed_size, info.uncompressed_size,
            info.compression_method == Z_DEFLATED});
        (void)unzCloseCurrentFile(archive);
    }
    (void)unzClose(archive);
    return members;
}

// The floor: the members' raw deflate data read with pread and inflated by zlib, without
// any zip handling or CRC check.
void BM_RawInflateAllMembers(benchmark::State& state)
{
    std::vector<Member> members = MembersOf(kGameDataPak);
    int fd = ::open(kGameDataPak, O_RDONLY | O_CLOEXEC);
    std::string compressed;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const Member& member : members) {
            // One buffer serves all members and keeps its capacity, so later passes need not
            // allocate for it.
            compressed.resize(member.compressedSize);
            if (::pread(fd, compressed.data(), compressed.size(), static_cast<off_t>(member.dataOffset)) < 0) {
                state.SkipWithError("pread failed");
                return;
            }
            std::string out(member.size, '\0');
            if (member.deflated) {
                z_stream stream{};
                // Negative window bits tell zlib to expect raw deflate data, without the zlib
                // header and trailer that zip members lack. The zeroed stream selects zlib's
                // default allocators.
                inflateInit2(&stream, -MAX_WBITS);
                stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
                stream.avail_in = static_cast<uInt>(compressed.size());
                stream.next_out = reinterpret_cast<Bytef*>(out.data());
                stream.avail_out = static_cast<uInt>(out.size());
                // All input and the full output size are at hand, so a single call with Z_FINISH
                // does the member.
                inflate(&stream, Z_FINISH);
                inflateEnd(&stream);
            } else {
                out.assign(compressed);
            }
            benchmark::DoNotOptimize(out.data());
            bytes += out.size();
        }
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_RawInflateAllMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

// A zip64 archive of 70 000 small stored entries, made once by Python's zipfile.
const std::string& ManyEntryPak()
{
    // Declared before the path, whose initialiser uses it. Plain zip counts entries in 16 bits, at
    // most 65535, so 70 000 call for zip64.
    static const FS::Test::TestTree tree;
    static const std::string path = [] {
        std::string archive = tree.Path("many_1.kzp");
        FS::Test::MakeManyEntryZip(archive, 70000);
        return archive;
    }();
    return path;
}

void BM_IndexZip64_70000(benchmark::State& state)
{
    FS::PakInfo pak = FS::Test::ZipPak(ManyEntryPak(), "many");
    for (auto _ : state) {
        // From the second iteration on, the time includes unloading the previous index. The last
        // load stays in place for the file count below.
        LoadOnly(pak);
        benchmark::DoNotOptimize(FS::fileMap.size());
    }
    state.counters["files"] = static_cast<double>(FS::fileMap.size());
    FS::PakPath::ClearPaks();
}
BENCHMARK(BM_IndexZip64_70000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file looked up by its path in a random letter case among the 70 000 of one package.
void BM_FileExistsRandomCase70000(benchmark::State& state)
{
    LoadOnly(FS::Test::ZipPak(ManyEntryPak(), "many"));
    // The queries are built ahead of the loop, so changing the letter case is not timed.
    const std::vector<std::string> queries = RandomCaseNames(FS::fileMap, 3);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FS::PakPath::FileExists(queries[i]));
        // Steps through the queries and wraps to the first: with 4 of them, 0, 1, 2, 3, 0.
        i = i + 1 == queries.size() ? 0 : i + 1;
    }
    FS::PakPath::ClearPaks();
}
BENCHMARK(BM_FileExistsRandomCase70000);

// The yardstick: unzip listing the names of the same archive.
void BM_UnzipListZip64_70000(benchmark::State& state)
{
    std::string command = "unzip -Z1 " + Quote(ManyEntryPak());
    for (auto _ : state)
        benchmark::DoNotOptimize(PipeBytes(command));
}
BENCHMARK(BM_UnzipListZip64_70000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
