#include <cstdint>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/filesystem/PakPath.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/WorldBenchStart.h"
#include "engine/renderer/testing/WorldRestart.h"
#include "engine/renderer/world/Overbright.h"
#include "engine/renderer/world/WorldLoad.h"
#include "engine/renderer/world/WorldState.h"

namespace {

const char* const kMaps[] = {"maps/oa_thor.bsp", "maps/am_thornish.bsp"};

void StartOnce()
{
    Renderer::Test::StartWorldBenchOnce();
}

void BM_LoadWorldMap(benchmark::State& state)
{
    StartOnce();
    const char* map = kMaps[state.range(0)];
    state.SetLabel(map);
    for (auto _ : state) {
        state.PauseTiming();
        // The renderer restart that must come before each load.
        Renderer::Test::RestartWorldTables();
        state.ResumeTiming();
        RE_LoadWorldMap(map);
        benchmark::DoNotOptimize(R_WorldState().world);
    }
}
BENCHMARK(BM_LoadWorldMap)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The floor: reading the file from the package and touching every lump once.
void BM_ReadMapAndTouchLumps(benchmark::State& state)
{
    StartOnce();
    const char* map = kMaps[state.range(0)];
    state.SetLabel(map);
    for (auto _ : state) {
        const std::string file = FS::PakPath::ReadFile(map);
        std::uint32_t sum = 0;
        for (int lump = 0; lump < 17; ++lump) {
            std::int32_t range[2];
            std::memcpy(range, file.data() + 8 + 8 * lump, sizeof range);
            for (std::int32_t i = 0; i + 4 <= range[1]; i += 4) {
                std::uint32_t word;
                std::memcpy(&word, file.data() + range[0] + i, 4);
                sum += word;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadMapAndTouchLumps)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace
