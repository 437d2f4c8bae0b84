// The cgame's get-snapshot call for a snapshot of 256 entities that brings 8 server
// commands, asked by the test cgame as a native executable and served by the client's host,
// against a round trip of the same request to the same host answered with the same reply
// bytes, built once. The module makes 32 calls inside each active-frame message; a call is
// one item.
#include <cstdint>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/client/cgame/CGameSnapshotCalls.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/testing/SnapshotBenchClient.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/HomePath.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/Writer.h"

namespace {

using ClientTest::SnapshotBenchClient;
constexpr int32_t kSnapshot = SnapshotBenchClient::kSnapshot;
constexpr int kCallsPerFrame = 32;
constexpr uint16_t kGetSnapshotMinor = 5;
// A minor the client serves nowhere: this host answers it with the prebuilt reply.
constexpr uint16_t kPrebuiltMinor = 1000;

// The client's host, with the prebuilt reply for the yardstick's minor.
class BenchHost : public CGameVM {
public:
    void Syscall(uint32_t id, IPC::Reader reader, IPC::Channel& channel) override
    {
        if (id == IPC::MessageId(0, kPrebuiltMinor)) {
            channel.SendMsg(prebuilt);
            return;
        }
        if (id == IPC::MessageId(0, kGetSnapshotMinor))
            SnapshotBenchClient::BringCommandsAnew();
        CGameVM::Syscall(id, std::move(reader), channel);
    }
    IPC::Writer prebuilt;
};

void Measure(benchmark::State& state, uint16_t minor)
{
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "vexmor-cgame-bench";
    std::filesystem::create_directories(home);
    FS::homePath = home.string();
    FS::libPath = VEXMOR_MODULE_DIR;
    // The native executable.
    Cvar::SetValue("vm.cgame.type", "2");
    Cvar::SetValue("test.cgame.scenario",
        "cgame-bench:" + std::to_string(minor) + ":" + std::to_string(kCallsPerFrame) + ":" + std::to_string(kSnapshot));
    SnapshotBenchClient::Prepare();
    BenchHost host;
    SnapshotBenchClient::BringCommandsAnew();
    CGameSnapshot snapshot;
    const bool found = CL_GetSnapshot(kSnapshot, snapshot);
    host.prebuilt.Write(IPC::kReplyId);
    host.prebuilt.Write(found);
    host.prebuilt.Write(snapshot);
    host.Start();
    for (auto _ : state)
        host.SendDrawActiveFrameMsg();
    state.SetItemsProcessed(state.iterations() * kCallsPerFrame);
    state.counters["reply_bytes"] = static_cast<double>(host.prebuilt.Data().size());
    host.Stop();
    std::filesystem::remove_all(home);
}

void GetSnapshotFromTheNativeModule(benchmark::State& state)
{
    Measure(state, kGetSnapshotMinor);
}
BENCHMARK(GetSnapshotFromTheNativeModule)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The yardstick.
void SameBytesRoundTripToTheNativeModule(benchmark::State& state)
{
    Measure(state, kPrebuiltMinor);
}
BENCHMARK(SameBytesRoundTripToTheNativeModule)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
