// Formatting of typical log messages: Str::Format, va and Com_sprintf against snprintf.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"

namespace {

// Each message in the three shapes a log line usually takes.
constexpr const char* kConnect = "Client %d connected from %s (rate %d, snaps %d)";
// The one message with a floating-point conversion; the others use only integers and strings.
constexpr const char* kFrame = "frame %d: %.2f ms, %d surfaces, %s";
constexpr const char* kShort = "%s: %d";

// The baseline for the other three. One iteration formats all three messages, so the reported time
// is their sum, not the cost of a single call.
void Snprintf(benchmark::State& state)
{
    char buffer[1024];
    int frame = 0;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof(buffer), kConnect, 3, "127.0.0.1:27960", 25000, 40);
        // Needed after each call, because the next one overwrites the same buffer and the earlier
        // result would otherwise go unused.
        benchmark::DoNotOptimize(buffer);
        std::snprintf(buffer, sizeof(buffer), kFrame, ++frame, 16.6667, 1234, "ok");
        benchmark::DoNotOptimize(buffer);
        std::snprintf(buffer, sizeof(buffer), kShort, "fs", 42);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(Snprintf);

void StrFormat(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state) {
        // The three strings live until the end of the iteration, so creating and destroying them
        // is timed too, which the stack buffer of the baseline avoids.
        std::string a = Str::Format(kConnect, 3, "127.0.0.1:27960", 25000, 40);
        benchmark::DoNotOptimize(a);
        std::string b = Str::Format(kFrame, ++frame, 16.6667, 1234, "ok");
        benchmark::DoNotOptimize(b);
        std::string c = Str::Format(kShort, "fs", 42);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(StrFormat);

void Va(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state) {
        // The result goes straight to DoNotOptimize and is not copied, so no cost beyond the call
        // is added.
        benchmark::DoNotOptimize(va(kConnect, 3, "127.0.0.1:27960", 25000, 40));
        benchmark::DoNotOptimize(va(kFrame, ++frame, 16.6667, 1234, "ok"));
        benchmark::DoNotOptimize(va(kShort, "fs", 42));
    }
}
BENCHMARK(Va);

void ComSprintf(benchmark::State& state)
{
    char buffer[1024];
    int frame = 0;
    for (auto _ : state) {
        // Same buffer size, messages and arguments as the snprintf baseline, so the two times
        // compare directly. sizeof gives the full 1024 because buffer is an array here, not a
        // pointer.
        Com_sprintf(buffer, sizeof(buffer), kConnect, 3, "127.0.0.1:27960", 25000, 40);
        benchmark::DoNotOptimize(buffer);
        Com_sprintf(buffer, sizeof(buffer), kFrame, ++frame, 16.6667, 1234, "ok");
        benchmark::DoNotOptimize(buffer);
        Com_sprintf(buffer, sizeof(buffer), kShort, "fs", 42);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(ComSprintf);

} // namespace
