// The cgame's get-snapshot call for a snapshot of 256 entities that brings 8 server
// commands, served by the client's dispatcher to a module thread over a real channel,
// against a plain round trip on the same kind of channel whose reply has the same size
// and is built once.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/client/CGameSyscallMessages.h"
#include "engine/client/CGameVM.h"
#include "engine/client/ClientRecords.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/Socket.h"
#include "engine/vmhost/SyncCall.h"

namespace {

constexpr int32_t kEntities = 256;
constexpr int32_t kCommands = 8;
constexpr int32_t kSnapshot = 500;

void PrepareClient()
{
    Client::Static().state = Client::ConnState::Active;
    Client::Connection() = {};
    Client::Game() = {};
    Client::ClientConnectionState& clc = Client::Connection();
    for (int32_t i = 0; i < 64; ++i) {
        ++clc.lastServerCommand;
        clc.serverCommandRing[static_cast<size_t>(clc.lastServerCommand) % Client::kCommandRingSize]
            = "print \"a line of chat number " + std::to_string(i) + "\"";
    }
    Client::ClientSnapshot snap;
    snap.valid = true;
    snap.messageNum = kSnapshot;
    snap.serverTime = 40000;
    snap.serverCommandNum = clc.lastServerCommand;
    for (int32_t i = 0; i < kEntities; ++i) {
        entityState_t entity {};
        entity.number = i * 7;
        entity.origin[0] = static_cast<float>(i);
        snap.entities.push_back(entity);
    }
    Client::Game().snapshotRing[kSnapshot % Client::kSnapshotRingSize] = snap;
    Client::Game().snap = snap;
}

// What a module on the other end does: asks, waits for the reply, tells the server to stop.
class ModuleEnd {
public:
    ModuleEnd()
    {
        auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
        engine = IPC::Channel(std::move(engineEnd));
        module = IPC::Channel(std::move(moduleEnd));
    }
    size_t Ask()
    {
        IPC::Writer writer;
        writer.Write(CGameMessages::GetSnapshotMsg::kId);
        writer.Write(int32_t {kSnapshot});
        module.SendMsg(writer);
        auto [id, reader] = module.RecvMsg();
        return reader.Size();
    }
    void Stop()
    {
        IPC::Writer writer;
        writer.Write(IPC::kExitId);
        module.SendMsg(writer);
    }
    IPC::Channel engine;
    IPC::Channel module;
};

void GetSnapshotCall(benchmark::State& state)
{
    PrepareClient();
    ModuleEnd ends;
    std::thread server([&ends] {
        Client::ClientConnectionState& clc = Client::Connection();
        for (;;) {
            auto [id, reader] = ends.engine.RecvMsg();
            if (id == IPC::kExitId)
                return;
            // Each call brings the last 8 commands anew.
            clc.lastDeliveredServerCommand = clc.lastServerCommand - kCommands;
            cgvm.QVMSyscall(IPC::MessageMinor(id), std::move(reader), ends.engine);
        }
    });
    size_t bytes = 0;
    for (auto _ : state)
        bytes = ends.Ask();
    ends.Stop();
    server.join();
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(GetSnapshotCall)->UseRealTime();

// The yardstick: the same request, answered with a reply of the same size built once.
void SameSizeRoundTrip(benchmark::State& state)
{
    PrepareClient();
    size_t replyBytes = 0;
    {
        // One real call tells the reply's size.
        ModuleEnd probe;
        std::thread server([&probe] {
            auto [id, reader] = probe.engine.RecvMsg();
            cgvm.QVMSyscall(IPC::MessageMinor(id), std::move(reader), probe.engine);
        });
        Client::Connection().lastDeliveredServerCommand = Client::Connection().lastServerCommand - kCommands;
        replyBytes = probe.Ask();
        server.join();
    }
    ModuleEnd ends;
    std::thread server([&ends, replyBytes] {
        IPC::Writer reply;
        reply.Write(IPC::kReplyId);
        const std::vector<uint8_t> payload(replyBytes - sizeof(uint32_t), 0x5a);
        reply.WriteData(payload.data(), payload.size());
        for (;;) {
            auto [id, reader] = ends.engine.RecvMsg();
            if (id == IPC::kExitId)
                return;
            ends.engine.SendMsg(reply);
        }
    });
    size_t bytes = 0;
    for (auto _ : state)
        bytes = ends.Ask();
    ends.Stop();
    server.join();
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(SameSizeRoundTrip)->UseRealTime();

} // namespace
