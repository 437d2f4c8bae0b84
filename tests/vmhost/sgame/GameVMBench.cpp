// One run-frame call to the test game, as the server makes it each frame, with the module
// as an executable and as a library on a thread. The floor to compare with is the module
// IPC's own call round trip (BM_CallRoundTrip of vexmor_bench).

#include <string>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/server/GameVM.h"

namespace {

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
// 2: executable, 3: library on a thread.
BENCHMARK(BM_GameRunFrame)->Arg(2)->Arg(3)->UseRealTime();

} // namespace
