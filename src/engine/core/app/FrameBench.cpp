// Empty frames with the real clock and sleep: how close the limiter keeps to its frame
// time, and how little of a core an idle engine takes.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/app/Frame.h"

namespace {

// Processor time used by the calling thread. It stands still while the thread sleeps, so its ratio
// to wall time is the share of a core in use.
double ThreadCpuSeconds()
{
    timespec time {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

void BM_EmptyFramesAt125(benchmark::State& state)
{
    // Com_Frame looks these cvars up by name, so they are created here. Only timescale starts with
    // 't' and gets 1; the others are off.
    for (const char* name : { "timescale", "sv_running", "cl_running", "com_speeds", "com_minimized", "com_unfocused" })
        Cvar_Get(name, name[0] == 't' ? "1" : "0", 0);
    // Gives a limit of 1000 / 125 = 8 ms, the target that the lateness below is measured against.
    Cvar::SetValue("common.framerate.max", "125");
    Com_SetFrameHooks(Com_DefaultFrameHooks());
    constexpr int kFrames = 1000;
    std::vector<double> frames;
    frames.reserve(kFrames);
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        frames.clear();
        Com_Frame(); // Settles the last frame time.
        double cpuStart = ThreadCpuSeconds();
        auto start = std::chrono::steady_clock::now();
        auto previous = start;
        for (int i = 0; i < kFrames; ++i) {
            Com_Frame();
            auto now = std::chrono::steady_clock::now();
            // Measured from the end of one frame to the end of the next, so the limiter's wait is
            // included.
            frames.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
            previous = now;
        }
        cpu = ThreadCpuSeconds() - cpuStart;
        wall = std::chrono::duration<double>(previous - start).count();
    }
    double mean = 0.0;
    for (double frame : frames)
        mean += frame;
    mean /= static_cast<double>(frames.size());
    std::vector<double> lateness;
    // A frame shorter than 8 ms counts as 0 late and does not offset a long one.
    for (double frame : frames)
        lateness.push_back(std::max(frame - 8.0, 0.0));
    std::sort(lateness.begin(), lateness.end());
    state.counters["mean_ms"] = mean;
    // With 1000 sorted values this is index 990, so ten values lie at or above it.
    state.counters["p99_late_ms"] = lateness[lateness.size() * 99 / 100];
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
    state.counters["p50_late_ms"] = lateness[lateness.size() / 2];
    state.counters["p90_late_ms"] = lateness[lateness.size() * 90 / 100];
}
// One iteration already covers 1000 paced frames, about eight seconds at 8 ms each.
BENCHMARK(BM_EmptyFramesAt125)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
