#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/WorldBenchStart.h"
#include "engine/renderer/testing/WorldRestart.h"
#include "engine/renderer/image/Overbright.h"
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

// The load's steps each log a debug line as they begin; the time from one step's line to the
// next is that step's. The lines are stamped as they are delivered, which the logger does
// on the calling thread.
class StepClock : public CaptureTarget {
public:
    bool Process(const std::deque<std::string>& pending) override
    {
        const auto now = std::chrono::steady_clock::now();
        for (const std::string& line : pending) {
            for (const char* mark : {"----- RE_LoadWorldMap(", "...loading "}) {
                const size_t at = line.find(mark);
                if (at != std::string::npos)
                    stamps.emplace_back(now, line.substr(at + std::strlen(mark)));
            }
        }
        return true;
    }

    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> stamps;
};

// RE_LoadWorldMap broken down by step, each step's mean as a counter in milliseconds; the
// label names any step that takes more than half of the load.
void BM_LoadWorldMapSteps(benchmark::State& state)
{
    StartOnce();
    const char* map = kMaps[state.range(0)];
    std::map<std::string, double> seconds;
    double total = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        Cvar::SetValue("logs.level.default", "notice");
        Renderer::Test::RestartWorldTables();
        Cvar::SetValue("logs.level.default", "debug");
        StepClock clock;
        state.ResumeTiming();
        RE_LoadWorldMap(map);
        const auto end = std::chrono::steady_clock::now();
        for (size_t i = 0; i < clock.stamps.size(); ++i) {
            const auto until = i + 1 < clock.stamps.size() ? clock.stamps[i + 1].first : end;
            // The first line names the map: its step is what comes before the entities.
            const std::string step = i == 0 ? "start" : clock.stamps[i].second;
            seconds[step] += std::chrono::duration<double>(until - clock.stamps[i].first).count();
        }
        if (!clock.stamps.empty())
            total += std::chrono::duration<double>(end - clock.stamps.front().first).count();
    }
    Cvar::SetValue("logs.level.default", "notice");
    std::string label = map;
    for (const auto& [step, time] : seconds) {
        state.counters[step + " ms"] = benchmark::Counter(time * 1000.0, benchmark::Counter::kAvgIterations);
        if (time > total / 2)
            label += " (over half: " + step + ")";
    }
    state.SetLabel(label);
}
BENCHMARK(BM_LoadWorldMapSteps)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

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
