// Colour stripping over 10 MB of console text, against a plain copy of the same bytes.
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/core/string/Color.h"

namespace {

// Builds the text on the first call and hands the same string to all three benchmarks, so their
// rates refer to identical bytes. Each benchmark fetches it before its timing loop, which keeps
// the construction out of the measured time.
const std::string& ColouredText()
{
    static const std::string text = [] {
        const char* lines[] = {
            "^3Warn: ^7Player ^1Bob^7 connected from 127.0.0.1:27960\n",
            "[FS] Loaded 214 files from pkg/tallowmere_0.54.1.kzp\n",
            "^2Alice^7 was fragged by ^xF80Carl^7 (^#40A0FFrailgun^7)\n",
            "say: caf\xC3\xA9 ^^ \xE2\x82\xAC 100 ^5cyan^* default\n",
        };
        std::string out;
        // The size is tested only between whole rounds of the four lines, so the text ends on a
        // complete line and may run slightly past 10 MB.
        while (out.size() < 10 * 1024 * 1024) {
            for (const char* line : lines)
                out += line;
        }
        return out;
    }();
    return text;
}

void CopyWithMemcpy(benchmark::State& state)
{
    const std::string& text = ColouredText();
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler assume the copied bytes are read; without it, repeated identical
        // copies could be removed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(CopyWithMemcpy)->Unit(benchmark::kMillisecond);

void StripColors(benchmark::State& state)
{
    const std::string& text = ColouredText();
    for (auto _ : state) {
        // The result is created and destroyed in each iteration, so that cost is part of the time,
        // unlike the copy above, which reuses one buffer.
        std::string out = Color::StripColors(text);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input bytes, not the shorter output, to keep the rate comparable with the copy.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(StripColors)->Unit(benchmark::kMillisecond);

void StrlenNocolor(benchmark::State& state)
{
    const std::string& text = ColouredText();
    for (auto _ : state)
        benchmark::DoNotOptimize(Color::StrlenNocolor(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(StrlenNocolor)->Unit(benchmark::kMillisecond);

} // namespace
