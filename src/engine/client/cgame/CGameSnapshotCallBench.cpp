// The cgame's get-snapshot call for a snapshot of 256 entities that brings 8 server
// commands, served by the client's dispatcher to a module thread over a real channel,
// against a plain round trip on the same kind of channel whose reply is the same bytes,
// built once.
#include <cstdint>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "engine/client/cgame/CGameSnapshotCalls.h"
#include "engine/client/cgame/CGameSyscallMessages.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/testing/SnapshotBenchClient.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/Socket.h"
#include "engine/vmhost/SyncCall.h"

namespace {

using ClientTest::SnapshotBenchClient;
constexpr int32_t kSnapshot = SnapshotBenchClient::kSnapshot;

// What a module on the other end does: asks and waits for the reply, while a thread plays
// the engine and serves each request.
class ModuleEnd {
public:
    ModuleEnd()
    {
        auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
        engine = IPC::Channel(std::move(engineEnd));
        module = IPC::Channel(std::move(moduleEnd));
    }

    template <typename Serve>
    void Measure(benchmark::State& state, Serve serve)
    {
        std::thread server([this, &serve] {
            for (;;) {
                auto [id, reader] = engine.RecvMsg();
                if (id == IPC::kExitId)
                    return;
                serve(id, std::move(reader));
            }
        });
        size_t bytes = 0;
        for (auto _ : state)
            bytes = Ask();
        IPC::Writer exit;
        exit.Write(IPC::kExitId);
        module.SendMsg(exit);
        server.join();
        state.counters["reply_bytes"] = static_cast<double>(bytes);
    }

    IPC::Channel engine;
    IPC::Channel module;

private:
    size_t Ask()
    {
        IPC::Writer writer;
        writer.Write(CGameMessages::GetSnapshotMsg::kId);
        writer.Write(int32_t {kSnapshot});
        module.SendMsg(writer);
        auto [id, reader] = module.RecvMsg();
        return reader.Size();
    }
};

void GetSnapshotCall(benchmark::State& state)
{
    SnapshotBenchClient::Prepare();
    ModuleEnd ends;
    ends.Measure(state, [&ends](uint32_t id, IPC::Reader reader) {
        SnapshotBenchClient::BringCommandsAnew();
        cgvm.QVMSyscall(IPC::MessageMinor(id), std::move(reader), ends.engine);
    });
}
BENCHMARK(GetSnapshotCall)->UseRealTime();

// The yardstick: the same request, answered with the bytes of the same reply built once.
void SameSizeRoundTrip(benchmark::State& state)
{
    SnapshotBenchClient::Prepare();
    SnapshotBenchClient::BringCommandsAnew();
    CGameSnapshot snapshot;
    const bool found = CL_GetSnapshot(kSnapshot, snapshot);
    IPC::Writer reply;
    reply.Write(IPC::kReplyId);
    reply.Write(found);
    reply.Write(snapshot);
    ModuleEnd ends;
    ends.Measure(state, [&ends, &reply](uint32_t, IPC::Reader) { ends.engine.SendMsg(reply); });
}
BENCHMARK(SameSizeRoundTrip)->UseRealTime();

} // namespace
