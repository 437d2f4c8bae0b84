/*
 * Times the loading of the light grid, the sampling of light at points and the loading of
 * lightmaps, each next to a plain yardstick that does the bare arithmetic or copying on the same
 * data. A benchmark first makes sure the renderer is started, then reloads its map, so that it
 * does not depend on which benchmark ran before. The timed loop works on the world that the reload
 * left in R_WorldState() or on a lump cut from the map's file. The two halves of a pair load the
 * same map and count the same units, so their rates compare directly.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/filesystem/PakPath.h"
#include "engine/renderer/testing/WorldBenchStart.h"
#include "engine/renderer/testing/WorldRestart.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/LightGrid.h"
#include "engine/renderer/world/LightSampling.h"
#include "engine/renderer/world/Lightmaps.h"
#include "engine/renderer/world/WorldLoad.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/world/detail/MapFile.h"

namespace {

void StartOnce()
{
    Renderer::Test::StartWorldBenchOnce();
}

// The map loaded after a restart, and its file for the lumps.
struct LoadedMap {
    // Holds the bytes that the spans from Lump are read from, so the LoadedMap has to outlive
    // them; assigning a new map ends the use of earlier spans.
    std::string file;
    std::span<const std::byte> Lump(int lump) const
    {
        const Renderer::detail::MapFile map("bench", std::as_bytes(std::span(file)));
        return map.Lump(lump, 1);
    }
};

// Restarts the tables before loading, so the map does not land on top of the previous one, then
// reads the file again to have the raw lumps at hand.
LoadedMap Reload(const char* name)
{
    Renderer::Test::RestartWorldTables();
    RE_LoadWorldMap(name);
    return {FS::PakPath::ReadFile(name)};
}

void BM_LoadLightGrid(benchmark::State& state)
{
    StartOnce();
    LoadedMap map = Reload("maps/cbctf1.bsp");
    for (auto _ : state) {
        // The reload stays out of the measured time, and each pass fills a freshly loaded world.
        // Finding the lump comes after the timer resumes and is counted.
        state.PauseTiming();
        map = Reload("maps/cbctf1.bsp");
        state.ResumeTiming();
        R_LoadLightGrid(*R_WorldState().world, map.Lump(Renderer::detail::kLightGridLump));
        benchmark::DoNotOptimize(R_WorldState().world->lightGridData1);
    }
    state.SetItemsProcessed(state.iterations() * R_WorldState().world->numLightGridPoints);
}
BENCHMARK(BM_LoadLightGrid)->Unit(benchmark::kMillisecond);

// The yardstick: each point's colours and angles decoded into floats.
void BM_DecodeGridPlainly(benchmark::State& state)
{
    StartOnce();
    const LoadedMap map = Reload("maps/cbctf1.bsp");
    const std::span<const std::byte> lump = map.Lump(Renderer::detail::kLightGridLump);
    const std::size_t points = lump.size() / 8;
    // Nine floats a point: ambient, directed, direction.
    std::vector<float> decoded(9 * points);
    for (auto _ : state) {
        const auto* record = reinterpret_cast<const std::uint8_t*>(lump.data());
        for (std::size_t i = 0; i < points; ++i, record += 8) {
            float* out = decoded.data() + 9 * i;
            for (int c = 0; c < 6; ++c)
                out[c] = record[c] / 255.0f;
            // Byte 255 is a full turn, so it gives the same direction as 0; 64 gives about 1.577,
            // slightly more than a quarter turn.
            const float a = record[6] * (2.0f * static_cast<float>(M_PI) / 255.0f);
            const float b = record[7] * (2.0f * static_cast<float>(M_PI) / 255.0f);
            // a tilts away from +z and b turns around it, so a = 0 gives (0, 0, 1) whatever b is.
            out[6] = std::cos(b) * std::sin(a);
            out[7] = std::sin(a) * std::sin(b);
            out[8] = std::cos(a);
        }
        benchmark::DoNotOptimize(decoded.data());
        // Makes the stores count as observed; otherwise the compiler could drop the decoding.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points));
}
BENCHMARK(BM_DecodeGridPlainly)->Unit(benchmark::kMillisecond);

constexpr int kSamples = 1000000;

// Random points inside the grid's box. The fixed seed gives both sampling benchmarks the same
// points, as they load the same map. Six grid points at spacing 64 span 5 × 64 = 320 units.
std::vector<float> SamplePoints(const bspWorld_t& world)
{
    std::mt19937 random(7);
    std::vector<float> points(3 * kSamples);
    for (int i = 0; i < kSamples; ++i) {
        for (int k = 0; k < 3; ++k) {
            const float extent = world.lightGridSize[k] * static_cast<float>(world.lightGridBounds[k] - 1);
            points[3 * i + k] = world.lightGridOrigin[k] + std::uniform_real_distribution<float>(0, extent)(random);
        }
    }
    return points;
}

void BM_LightForPoint(benchmark::State& state)
{
    StartOnce();
    (void)Reload("maps/aggressor.bsp");
    const std::vector<float> points = SamplePoints(*R_WorldState().world);
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kSamples; ++i) {
            float ambient[3], directed[3], direction[3];
            (void)R_LightForPoint(&points[3 * i], ambient, directed, direction);
            // One component of each result goes into the sum to keep the work alive; the yardstick
            // adds the same three.
            sum += ambient[0] + directed[1] + direction[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_LightForPoint)->Unit(benchmark::kMillisecond);

// The yardstick: trilinear interpolation of a grid decoded into floats beforehand.
void BM_TrilinearPlainly(benchmark::State& state)
{
    StartOnce();
    (void)Reload("maps/aggressor.bsp");
    const bspWorld_t& world = *R_WorldState().world;
    const std::vector<float> points = SamplePoints(world);
    const int* bounds = world.lightGridBounds;
    const auto* data1 = static_cast<const std::uint8_t*>(world.lightGridData1);
    const auto* data2 = static_cast<const std::uint8_t*>(world.lightGridData2);
    std::vector<float> grid(9 * static_cast<std::size_t>(world.numLightGridPoints));
    for (int i = 0; i < world.numLightGridPoints; ++i) {
        // The alpha byte is the ambient fraction, scaled here to 0..2 because the stored colour is
        // half of ambient plus directed. At 255 the ambient part is twice the colour and the
        // directed part is 0.
        const float a = data1[4 * i + 3] * 2.0f / 255.0f;
        for (int c = 0; c < 3; ++c) {
            grid[9 * i + c] = data1[4 * i + c] / 255.0f * a;
            grid[9 * i + 3 + c] = data1[4 * i + c] / 255.0f * (2 - a);
            grid[9 * i + 6 + c] = (data2[4 * i + c] - 128) / 127.0f;
        }
    }
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kSamples; ++i) {
            int cell[3];
            float fraction[3];
            for (int k = 0; k < 3; ++k) {
                const float v = (points[3 * i + k] - world.lightGridOrigin[k]) * world.lightGridInverseSize[k];
                // Stops at the last but one point, so that the corner at +1 stays inside the grid;
                // this needs two points or more on each axis. With 6 points, v = 5 gives cell 4
                // and fraction 1.
                cell[k] = std::min(std::max(static_cast<int>(v), 0), bounds[k] - 2);
                fraction[k] = std::min(std::max(v - static_cast<float>(cell[k]), 0.0f), 1.0f);
            }
            float out[9] = {};
            // Bit 0 of the corner steps x, bit 1 steps y and bit 2 steps z: corner 5 is (x + 1, y,
            // z + 1). The eight weights add up to 1.
            for (int corner = 0; corner < 8; ++corner) {
                const int x = cell[0] + (corner & 1), y = cell[1] + ((corner >> 1) & 1), z = cell[2] + (corner >> 2);
                const float w = ((corner & 1) ? fraction[0] : 1 - fraction[0]) * (((corner >> 1) & 1) ? fraction[1] : 1 - fraction[1])
                    * ((corner >> 2) ? fraction[2] : 1 - fraction[2]);
                const float* value = &grid[9 * (x + bounds[0] * (y + bounds[1] * z))];
                for (int c = 0; c < 9; ++c)
                    out[c] += w * value[c];
            }
            const float length = std::sqrt(out[6] * out[6] + out[7] * out[7] + out[8] * out[8]);
            // Opposite directions can cancel to length 0, which must not be divided by.
            sum += out[0] + out[4] + (length > 0 ? out[8] / length : 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_TrilinearPlainly)->Unit(benchmark::kMillisecond);

void BM_LumpLightmaps(benchmark::State& state)
{
    StartOnce();
    const LoadedMap map = Reload("maps/oa_minia.bsp");
    const std::span<const std::byte> lump = map.Lump(Renderer::detail::kLightmapsLump);
    // The images pile up in the table; each pass only adds its own.
    for (auto _ : state) {
        // Empties the world's list only, not the image table, and is part of the measured time.
        R_WorldState().lightmapImages.clear();
        R_LoadLightmaps(*R_WorldState().world, lump);
        benchmark::DoNotOptimize(R_WorldState().lightmapImages.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(lump.size()));
}
BENCHMARK(BM_LumpLightmaps)->Unit(benchmark::kMillisecond);

// The yardstick: one copy of the lump.
void BM_CopyLightmapLump(benchmark::State& state)
{
    StartOnce();
    const LoadedMap map = Reload("maps/oa_minia.bsp");
    const std::span<const std::byte> lump = map.Lump(Renderer::detail::kLightmapsLump);
    // Allocated before the loop, so that only the copy is timed.
    std::vector<std::byte> copy(lump.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), lump.data(), lump.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(lump.size()));
}
BENCHMARK(BM_CopyLightmapLump)->Unit(benchmark::kMillisecond);

} // namespace
