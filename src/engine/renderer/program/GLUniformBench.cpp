// 10^6 sets of an unchanged mat4, vec4 and float (each found in the permutation's cache, so
// GL is never called), against memcmp of the same bytes with the cached copy.
#include <cstring>

#include <benchmark/benchmark.h>

#include "engine/renderer/program/GLUniforms.h"
#include "engine/renderer/testing/BoundTestProgram.h"

namespace {

constexpr int kSets = 1000000;

struct Values {
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    float vector[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    float scalar = 0.5f;
};

void BM_UnchangedUniformSets(benchmark::State& state)
{
    BoundProgram program(false);
    u_ModelMatrix matrix(&program);
    u_Color vector(&program);
    u_DepthScale scalar(&program);
    program.Bind();
    Values values;
    // Primes the cache without GL: the slots hold what the sets below bring.
    std::memcpy(program.record.uniformStorage.data() + matrix.storageOffset, values.matrix, 64);
    std::memcpy(program.record.uniformStorage.data() + vector.storageOffset, values.vector, 16);
    std::memcpy(program.record.uniformStorage.data() + scalar.storageOffset, &values.scalar, 4);
    for (auto _ : state) {
        for (int i = 0; i < kSets; ++i) {
            benchmark::DoNotOptimize(values);
            matrix.SetValue(false, values.matrix);
            vector.SetValue(values.vector);
            scalar.SetValue(values.scalar);
        }
    }
}
BENCHMARK(BM_UnchangedUniformSets)->Unit(benchmark::kMillisecond);

void BM_MemcmpOfTheSameBytes(benchmark::State& state)
{
    Values values;
    Values cached;
    int equal = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSets; ++i) {
            benchmark::DoNotOptimize(values);
            equal += std::memcmp(values.matrix, cached.matrix, 64) == 0;
            equal += std::memcmp(values.vector, cached.vector, 16) == 0;
            equal += std::memcmp(&values.scalar, &cached.scalar, 4) == 0;
        }
        benchmark::DoNotOptimize(equal);
    }
}
BENCHMARK(BM_MemcmpOfTheSameBytes)->Unit(benchmark::kMillisecond);

} // namespace
