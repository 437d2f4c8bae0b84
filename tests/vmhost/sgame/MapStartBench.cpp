// The "map" command on the largest map of the OpenArena data, ctf_compromise (10 MB, found in
// its legacy package): packages, collision model, a game module on a thread that settles, and
// the configuration published.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/network/NetConfig.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/ServerMain.h"

namespace {

// Times whole map starts by running the console command in a loop over a throwaway folder tree.
// BM_MapStart builds the tree, points the file system and the cvars at it and initialises the
// server once, so that the loop holds just a clock step and the command. From the second round on,
// the command runs while the previous round's map is still up.
int benchFrameTime = 1000;

void BM_MapStart(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vexmor-mapbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "pkg" / "tallowmere_0.54.kzpdir");
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_symlink("/usr/share/games/openarena/baseoa/pak6-patch085.pk3", root / "pkg" / "pak6-patch085.pk3");
    FS::homePath = (root / "home").string();
    FS::libPath = VEXMOR_MODULE_DIR;
    FS::pakSearchPaths = {(root / "pkg").string()};
    Cvar::SetValue("fs_legacypaks", "on");
    FS::RefreshPaks();

    Cvar_Get("sv_running", "0", Cvar::ReadOnly);
    SV_Init();
    Cvar::SetValue("vm.sgame.type", "3");
    Cvar::SetValue("test.sgame.scenario", "game");
    Cvar::SetValue("net_enabled", "1");
    Cvar::SetValue("net_ip", "127.0.0.1");
    Cvar::SetValue("net_port", "0");
    SV_SetFrameTimeFunction([] { return benchFrameTime; });

    for (auto _ : state) {
        // A map start takes its server id from this clock, so the step gives each round a new one,
        // 1050 in the first.
        benchFrameTime += 50;
        Cmd::ExecuteCommand("map ctf_compromise");
    }
    // A command that fails early would make the loop look fast, so the result is checked by the
    // map's published name.
    if (Cvar::GetValue("mapname") != "ctf_compromise")
        state.SkipWithError("the map did not start");

    SV_Shutdown("The benchmark is over.");
    NET_Config(false);
    FS::PakPath::ClearPaks();
    SV_SetFrameTimeFunction(nullptr);
    std::filesystem::remove_all(root);
}
// Wall time is reported because the game module's thread does work that the main thread's CPU time
// would not show.
BENCHMARK(BM_MapStart)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
