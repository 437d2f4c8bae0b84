/*
 * Measures the throughput of Sys::GenRandomBytes for requests of 16, 256 and 65536 bytes; the
 * buffer is allocated once, outside the timed loop, so allocation is not counted.
 */
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/os/RandomBytes.h"

namespace {

void BM_GenRandomBytes(benchmark::State& state)
{
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Sys::GenRandomBytes(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GenRandomBytes)->Arg(16)->Arg(256)->Arg(65536);

} // namespace
