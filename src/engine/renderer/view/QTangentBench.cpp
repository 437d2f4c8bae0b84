/*
 * Times the packing of a million tangent frames one by one, as a batch, and against a bare
 * matrix-to-quaternion conversion. All three benchmarks read the same table from Frames, which is
 * built on first use and then shared. They fetch it before their timed loops, so its construction
 * is not measured, and they report frames as items to make the rates comparable.
 */
#include "engine/renderer/view/QTangent.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrames = 1000000;

// Rotations with a little shear, as tangent sums of real meshes are: near orthonormal.
const std::vector<TangentFrame>& Frames()
{
    static const std::vector<TangentFrame> frames = [] {
        std::vector<TangentFrame> out(kFrames);
        // A fixed seed gives the same frames on every run, so timings can be compared between
        // builds.
        std::mt19937 random(62);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (TangentFrame& frame : out) {
            float q[4] = {unit(random), unit(random), unit(random), unit(random)};
            // The small addend keeps the division defined even if all four numbers are 0.
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) + 1e-6f;
            for (float& c : q)
                c /= length;
            const float x = q[0], y = q[1], z = q[2], w = q[3];
            // Each row is a coordinate axis turned by the quaternion; the identity (0, 0, 0, 1)
            // gives the rows of the identity matrix.
            const float m[3][3] = {
                {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
            };
            for (int i = 0; i < 3; ++i) {
                // Moves each component by at most 0.05, so the tangent and binormal need
                // orthogonalising but stay far from degenerate. The normal is left as the rotation
                // gives it.
                frame.tangent[i] = m[0][i] + 0.05f * unit(random);
                frame.binormal[i] = m[1][i] + 0.05f * unit(random);
                frame.normal[i] = m[2][i];
            }
        }
        return out;
    }();
    return frames;
}

void BM_TangentFrameToQtangent(benchmark::State& state)
{
    const std::vector<TangentFrame>& frames = Frames();
    for (auto _ : state) {
        for (const TangentFrame& frame : frames) {
            std::int16_t q[4];
            R_TangentFrameToQtangent(frame.tangent, frame.binormal, frame.normal, q);
            // Makes the result count as used; otherwise the compiler could drop the packing.
            benchmark::DoNotOptimize(q);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TangentFrameToQtangent)->Unit(benchmark::kMillisecond);

// The form the grid loader uses: the whole table at once.
void BM_TangentFramesToQtangents(benchmark::State& state)
{
    const std::vector<TangentFrame>& frames = Frames();
    // Allocated ahead of the timed loop. The arrays lie one after another, which lets the call
    // below treat them as rows of four int16.
    std::vector<std::array<std::int16_t, 4>> packed(frames.size());
    for (auto _ : state) {
        R_TangentFramesToQtangents(frames, reinterpret_cast<std::int16_t(*)[4]>(packed.data()));
        benchmark::DoNotOptimize(packed.data());
        // Forces the writes to memory to count as seen, so no pass over the table can be left out.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TangentFramesToQtangents)->Unit(benchmark::kMillisecond);

// The reference: the rotation of the three columns as they are, by std::sqrt, unpacked.
void PlainMatrixToQuat(const vec3_t t, const vec3_t b, const vec3_t n, float q[4])
{
    const float trace = t[0] + b[1] + n[2];
    if (trace > 0.0f) {
        // k is 4w², so k × r = √k / 2 = w. The identity has trace 3, giving k 4, r 0.25 and w 1.
        const float k = trace + 1.0f;
        const float r = 0.5f / std::sqrt(k);
        q[3] = k * r;
        q[0] = (b[2] - n[1]) * r;
        q[1] = (n[0] - t[2]) * r;
        q[2] = (t[1] - b[0]) * r;
    } else if (t[0] > b[1] && t[0] > n[2]) {
        const float k = 1.0f + t[0] - b[1] - n[2];
        const float r = 0.5f / std::sqrt(k);
        q[0] = k * r;
        q[3] = (b[2] - n[1]) * r;
        q[1] = (b[0] + t[1]) * r;
        q[2] = (n[0] + t[2]) * r;
    } else if (b[1] > n[2]) {
        const float k = 1.0f + b[1] - t[0] - n[2];
        const float r = 0.5f / std::sqrt(k);
        q[1] = k * r;
        q[3] = (n[0] - t[2]) * r;
        q[0] = (b[0] + t[1]) * r;
        q[2] = (b[2] + n[1]) * r;
    } else {
        const float k = 1.0f + n[2] - t[0] - b[1];
        const float r = 0.5f / std::sqrt(k);
        q[2] = k * r;
        q[3] = (t[1] - b[0]) * r;
        q[0] = (n[0] + t[2]) * r;
        q[1] = (b[2] + n[1]) * r;
    }
}

void BM_PlainMatrixToQuaternion(benchmark::State& state)
{
    const std::vector<TangentFrame>& frames = Frames();
    for (auto _ : state) {
        for (const TangentFrame& frame : frames) {
            float q[4];
            PlainMatrixToQuat(frame.tangent, frame.binormal, frame.normal, q);
            benchmark::DoNotOptimize(q);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlainMatrixToQuaternion)->Unit(benchmark::kMillisecond);

} // namespace
