// A 64 MiB package fetched by the client: in-band, as the server streams it (2048-byte blocks,
// eight to a message, every message acknowledged at once, as on a perfect line), and over
// HTTP from the Python package host on 127.0.0.1, beside the curl tool fetching the same URL
// to /dev/null and to a file. Per iteration: the whole package from the request to the file in
// place, checksum check included. Compare InBandPackage with the server's StreamPackage, and
// HttpPackage with CurlToolPackage.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/downloads/WebDownload.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/network/Message.h"
#include "engine/network/testing/PythonPeer.h"

namespace {

constexpr int32_t kPackageBytes = 64 << 20;
constexpr int32_t kBlockBytes = 2048;
constexpr int kBlocksPerMessage = 8;
// Derived from this source file's own path, so the scripts are found whatever the working
// directory is, as long as __FILE__ is absolute.
const std::string kTools = std::filesystem::path(__FILE__).parent_path().string() + "/testdata/";

struct BenchPackage {
    ScratchDir folder;
    std::string remote;
    std::string path;
    std::string bytes;
};

// Fills the object in place: the script writes the package and prints its checksum, and the file
// is then renamed to the remote name that carries it. The bytes are also kept in memory for the
// in-band messages.
void MakeBenchPackage(BenchPackage& made)
{
    made.path = made.folder.Path() + "/p.kzp";
    std::string checksum = FS::Test::RunCommand(
        "python3 " + kTools + "make_package.py " + made.path + " bench " + std::to_string(kPackageBytes));
    // Keeps the first eight characters of the script's output, the checksum's digits, and cuts off
    // what follows, such as a line end.
    checksum.resize(8);
    made.remote = "bench_1_" + checksum + ".kzp";
    const std::string served = made.folder.Path() + "/" + made.remote;
    std::filesystem::rename(made.path, served);
    made.path = served;
    std::ifstream in(served, std::ios::binary);
    made.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const BenchPackage& Package()
{
    static BenchPackage package;
    // The comma expression runs MakeBenchPackage once, on the first call. Callers fetch the
    // package before their timing loops, so building it is not measured.
    static const bool made = (MakeBenchPackage(package), true);
    (void)made;
    return package;
}

void Prepare()
{
    // Static, so that the folder lasts as long as FS::homePath points into it, across the
    // benchmarks that share it.
    static ScratchDir home;
    FS::homePath = home.Path();
    std::filesystem::create_directories(home.Path() + "/pkg");
    Cvar_Get("cl_running", "1", 0);
    // CL_ParseDownload logs debug lines for each block; at this level they stay out of the
    // measurement.
    Cvar::SetValue("logs.level.default", "warning");
    Cvar::SetValue("logs.level.client.pakDownload", "warning");
    // The list holds a single package, so its end also ends the downloads; the empty function
    // gives that step nothing to do.
    CL_SetDownloadsCompleteFunction([] { });
    Client::Static().state = Client::ConnState::Downloading;
}

// Removing the last iteration's package is no part of a download: it is done untimed.
void Request(benchmark::State& state, const BenchPackage& package)
{
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove(FS::homePath + "/pkg/bench_1.kzp", ignored);
    state.ResumeTiming();
    // A fresh connection also forgets followedRedirect. Without that, the second iteration's
    // redirect has the same URL as the first and would be ignored as a repeat.
    Client::Connection() = {};
    CL_ClearReliableCommands();
    // One pair: the remote name with its checksum and the local name without it, which
    // CL_ValidDownloadPair accepts as the same package.
    Client::Connection().downloadList = "@" + package.remote + "@pkg/bench_1.kzp";
    CL_NextDownload();
}

void InBandPackage(benchmark::State& state)
{
    Prepare();
    const BenchPackage& package = Package();
    // The messages as the server writes them, prepared once.
    struct Message {
        std::vector<uint8_t> bytes;
        // CL_ParseDownload reads one block per call, so the replay must know how many calls a
        // message needs; the last one may hold fewer than eight.
        int blocks = 0;
    };
    std::vector<Message> messages;
    const int32_t total = static_cast<int32_t>(package.bytes.size());
    // The data blocks, then the empty end block.
    const int32_t blocks = (total + kBlockBytes - 1) / kBlockBytes + 1;
    // A package of exactly 64 MiB has 32768 data blocks and the end block, which makes 4097
    // messages, the last with a single block.
    for (int32_t first = 0; first < blocks; first += kBlocksPerMessage) {
        std::vector<uint8_t> bytes(kMaxMsgLen);
        int count = 0;
        msg_t msg;
        MSG_Init(&msg, bytes.data(), kMaxMsgLen);
        for (int32_t block = first; block < std::min(blocks, first + kBlocksPerMessage); ++block) {
            // Capping the offset at the total gives the end block its zero length. For 5000 bytes
            // the lengths are 2048, 2048, 904 and 0, the last one at offset 5000.
            const int64_t offset = std::min<int64_t>(int64_t { block } * kBlockBytes, total);
            const int32_t length = static_cast<int32_t>(std::min<int64_t>(kBlockBytes, total - offset));
            MSG_WriteShort(&msg, block);
            if (block == 0)
                MSG_WriteLong(&msg, total);
            MSG_WriteShort(&msg, length);
            MSG_WriteData(&msg, package.bytes.data() + offset, length);
            ++count;
        }
        bytes.resize(static_cast<size_t>(msg.usedBytes) + 8);
        messages.push_back({ std::move(bytes), count });
    }
    for (auto _ : state) {
        Request(state, package);
        for (Message& message : messages) {
            // A new msg_t over the same bytes starts reading from the beginning in each iteration,
            // so the prepared messages can be used again.
            msg_t msg;
            MSG_Init(&msg, message.bytes.data(), static_cast<int32_t>(message.bytes.size()));
            // These bytes were written through another msg_t, so the amount in use has to be set
            // by hand before reading.
            msg.usedBytes = static_cast<int32_t>(message.bytes.size());
            for (int i = 0; i < message.blocks; ++i)
                CL_ParseDownload(msg);
            // Stands in for the server's acknowledgement. Each accepted block queues a nextdl
            // command, and without this they would stay unacknowledged for the whole package.
            Client::Connection().lastAckedCommand = Client::Connection().lastQueuedCommand;
        }
        // The end block makes EndOfFile check and move the package, so the file under its final
        // name shows that the whole path ran.
        if (!std::filesystem::exists(FS::homePath + "/pkg/bench_1.kzp"))
            state.SkipWithError(("the package did not arrive; next block " + std::to_string(Client::Connection().downloadBlock) + " of "
                + std::to_string(blocks) + ", writing " + Client::Static().downloadTempName).c_str());
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

struct Host {
    Host()
        : peer("python3", { kTools + "package_host.py", Package().folder.Path(), Package().folder.Path() + "/requests.txt" })
    {
        base = "http://127.0.0.1:" + peer.ReadLine() + "/ok/ok/";
    }
    NetworkTest::PythonPeer peer;
    std::string base;
};

void HttpPackage(benchmark::State& state)
{
    Prepare();
    const BenchPackage& package = Package();
    Host host;
    const std::string url = host.base + package.remote;
    for (auto _ : state) {
        Request(state, package);
        uint8_t bytes[kMaxMsgLen];
        msg_t msg;
        MSG_Init(&msg, bytes, sizeof(bytes));
        // Builds the redirect in the order CL_ParseDownload reads it: -1, the URL, the size and
        // the length of the URL's prefix, here everything before the package's name.
        MSG_WriteShort(&msg, -1);
        MSG_WriteString(&msg, url.c_str());
        MSG_WriteLong(&msg, static_cast<int32_t>(package.bytes.size()));
        MSG_WriteLong(&msg, static_cast<int32_t>(host.base.size()));
        // The same msg_t was just used for writing, so its read position is put back to the start.
        msg.readPos = 0;
        msg.bitPos = 0;
        CL_ParseDownload(msg);
        const Client::ClientConnectionState& clc = Client::Connection();
        // Polls without waiting between calls, so no frame time is added. Success clears
        // webDownloadActive in CL_FinishWWWDownload; failure shows in webDownloadAborting, which
        // must be tested too or the loop might not end.
        while (clc.webDownloadActive && !clc.webDownloadAborting)
            CL_WWWDownload();
        if (clc.webDownloadAborting)
            state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

// The curl tool to /dev/null, or to a file in the folder the package came from, which it
// writes as the client does (removed untimed before each fetch).
void CurlToolPackage(benchmark::State& state, bool toFile)
{
    const BenchPackage& package = Package();
    Host host;
    const std::string written = package.folder.Path() + "/fetched.kzp";
    const std::string command = "curl -s -o " + (toFile ? written : std::string("/dev/null")) + " " + host.base + package.remote;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        std::filesystem::remove(written, ignored);
        state.ResumeTiming();
        // The time includes starting a shell and the curl process for each fetch, which the
        // client's own download does not have.
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
    std::error_code ignored;
    std::filesystem::remove(written, ignored);
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

} // namespace

// Wall-clock time is used for all four: the HTTP transfer waits on another process and curl runs
// in one, and this process's CPU time would leave that out.
BENCHMARK(InBandPackage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HttpPackage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CurlToolPackage, ToDevNull, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CurlToolPackage, ToFile, true)->Unit(benchmark::kMillisecond)->UseRealTime();
