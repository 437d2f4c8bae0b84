// One run-frame call to the test game, as the server makes it each frame, with the module
// as an executable and as a library on a thread; beside it the floor, the same call through
// the module IPC alone, answered by a bare peer thread or process.

#include <string>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/server/game/GameMessages.h"
#include "engine/server/game/GameVM.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/SyncCall.h"

namespace {

// 2: executable, 3: library on a thread.
constexpr int kExecutable = 2;
constexpr int kLibrary = 3;

void BM_GameRunFrame(benchmark::State& state)
{
    FS::libPath = VEXMOR_MODULE_DIR;
    Cvar_Get("sv_maxclients", "20", 0);
    Cvar::SetValue("vm.sgame.type", std::to_string(state.range(0)));
    Cvar::SetValue("test.sgame.scenario", "game");
    gvm.Start();
    SV_InitGameVM();
    int levelTime = 0;
    for (auto _ : state)
        SV_GameRunFrame(levelTime += 25);
    SV_ShutdownGameProgs(false);
}
BENCHMARK(BM_GameRunFrame)->Arg(kExecutable)->Arg(kLibrary)->UseRealTime();

struct BareHost {
    void HandleSyscallMsg(uint32_t, IPC::Reader) {}
    void LogSyscall(IPC::CallDirection, IPC::CallPhase, uint32_t) {}
};

// Answers run-frame calls until the exit request.
void ServeRunFrames(IPC::Channel& channel)
{
    for (;;) {
        auto [id, reader] = channel.RecvMsg();
        if (id == IPC::kExitId)
            return;
        IPC::HandleMsg<GameMessages::RunFrameMsg>(channel, std::move(reader), [](int32_t) {});
    }
}

void BM_BareRunFrameCall(benchmark::State& state)
{
    auto [engine, module] = IPC::Socket::CreatePair();
    IPC::Channel channel(std::move(engine));
    std::thread peer;
    pid_t child = -1;
    if (state.range(0) == kLibrary) {
        peer = std::thread([socket = std::move(module)]() mutable {
            IPC::Channel moduleChannel(std::move(socket));
            ServeRunFrames(moduleChannel);
        });
    } else {
        child = fork();
        if (child == 0) {
            IPC::Channel moduleChannel(std::move(module));
            try {
                ServeRunFrames(moduleChannel);
            } catch (const Sys::DropErr&) {
            }
            _exit(0);
        }
        module.Close();
    }
    BareHost host;
    int levelTime = 0;
    for (auto _ : state)
        IPC::SendMsg<GameMessages::RunFrameMsg>(channel, host, int32_t {levelTime += 25});
    IPC::SendMsg<IPC::Message<IPC::kExitId>>(channel, host);
    if (peer.joinable())
        peer.join();
    if (child > 0)
        waitpid(child, nullptr, 0);
}
BENCHMARK(BM_BareRunFrameCall)->Arg(kExecutable)->Arg(kLibrary)->UseRealTime();

} // namespace
