/*
 * Times MD3 loading against floors that do only the least work a load needs. One pair works on a
 * single player model held in memory, so no file access is timed: the real loader runs on fresh
 * tables, while the floor copies the bytes and converts the vertices. The other pair goes through
 * the MD3 files of two packages and either registers them or just reads their bytes. Start must
 * run before a package or table is touched, since it sets up the engine and the buffer makers.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/model/LoadMD3.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/model/detail/MD3Buffers.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/FakeMD3Buffers.h"
#include "engine/renderer/testing/OpenArenaScripts.h"
#include "engine/renderer/testing/WorldBenchStart.h"

namespace {

using Renderer::Test::kPak085;
using Renderer::Test::kPak088;
constexpr const char* kLower = "models/players/angelyss/lower.md3";

// The old packages go first, so names resolve in this one package alone.
void UsePak(const char* path)
{
    FS::PakPath::ClearPaks();
    FS::PakPath::LoadPak({ "bench", "", std::nullopt, FS::PAK_ZIP, path }, std::nullopt, "", FS::PakPath::Dependencies::Skip);
}

// The tables a load starts from, on an empty hunk; buffers are only records on the hunk.
void FreshTables()
{
    // The clear comes first, because the tables are then built anew on the hunk; the records of
    // the last load go with it.
    Hunk_Clear();
    R_InitImages();
    R_InitShaders();
    R_InitModels();
}

void Start()
{
    Renderer::Test::StartWorldBenchOnce();
    R_SetMD3BufferMakers(Renderer::Test::kHunkBufferMakers);
}

const std::string& LowerFile()
{
    // Read once, on first use. Start comes before the read, which finds the file through the
    // loaded packages.
    static const std::string file = [] {
        Start();
        return FS::PakPath::ReadFile(kLower);
    }();
    return file;
}

void BM_LoadMD3(benchmark::State& state)
{
    const std::string& file = LowerFile();
    for (auto _ : state) {
        // The reset is kept out of the time, yet needed in each pass: otherwise the models of
        // earlier passes would pile up on the hunk.
        state.PauseTiming();
        FreshTables();
        model_t* model = R_AllocModel(kLower);
        state.ResumeTiming();
        benchmark::DoNotOptimize(R_LoadMD3(model, 0, file.data(), file.size(), kLower));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadMD3)->Unit(benchmark::kMillisecond);

// The floor: a copy of the bytes, and every frame's positions and normals as floats.
void BM_ReadAndConvertMD3(benchmark::State& state)
{
    const std::string& file = LowerFile();
    // The copy reads a field at any alignment; the offsets given must lie inside the bytes.
    const auto field = [](const std::string& bytes, size_t at) {
        int32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    std::vector<float> positions, normals;
    for (auto _ : state) {
        const std::string bytes = file;
        // Clearing keeps the capacity, so only the first pass pays for growing the arrays.
        positions.clear();
        normals.clear();
        size_t surface = size_t(field(bytes, 100));
        for (int s = 0; s < field(bytes, 84); ++s) {
            // A surface stores the vertices of all its frames in one run, 8 bytes each, so 2
            // frames of 100 vertices are 200 steps. Offsets inside a surface count from its start.
            const size_t count = size_t(field(bytes, surface + 72)) * size_t(field(bytes, surface + 80));
            const uint8_t* vertex = reinterpret_cast<const uint8_t*>(bytes.data()) + surface + size_t(field(bytes, surface + 100));
            for (size_t v = 0; v < count; ++v, vertex += 8) {
                int16_t xyz[3];
                std::memcpy(xyz, vertex, 6);
                for (int16_t c : xyz)
                    positions.push_back(float(c * (1.0 / 64)));
                // The factor is 2π / 255, which turns an angle byte into radians: 255 is a full
                // turn.
                const float lat = float(vertex[7] * 0.024639942381096416);
                const float lng = float(vertex[6] * 0.024639942381096416);
                normals.push_back(std::cos(lat) * std::sin(lng));
                normals.push_back(std::sin(lat) * std::sin(lng));
                normals.push_back(std::cos(lng));
            }
            // The surface's end offset leads to the next one, as surfaces differ in size.
            surface += size_t(field(bytes, surface + 104));
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadAndConvertMD3)->Unit(benchmark::kMillisecond);

// Every MD3 of both packages registered, against reading their bytes; the package of the
// world benchmarks is put back afterwards.
template <bool kRegister>
void RegisterEveryModel(benchmark::State& state)
{
    Start();
    const std::pair<const char*, std::vector<std::string>> paks[] = { { kPak085, Renderer::Test::OpenArenaModelFiles(kPak085, ".md3") },
        { kPak088, Renderer::Test::OpenArenaModelFiles(kPak088, ".md3") } };
    for (auto _ : state) {
        for (const auto& [pak, names] : paks) {
            state.PauseTiming();
            UsePak(pak);
            FreshTables();
            state.ResumeTiming();
            for (const std::string& name : names) {
                if constexpr (kRegister)
                    benchmark::DoNotOptimize(RE_RegisterModel(name.c_str()));
                else
                    benchmark::DoNotOptimize(FS::PakPath::ReadFile(name).size());
            }
        }
    }
    UsePak(kPak088);
    FreshTables();
}

void BM_RegisterEveryMD3(benchmark::State& state)
{
    RegisterEveryModel<true>(state);
}
BENCHMARK(BM_RegisterEveryMD3)->Unit(benchmark::kMillisecond);

void BM_ReadEveryMD3(benchmark::State& state)
{
    RegisterEveryModel<false>(state);
}
BENCHMARK(BM_ReadEveryMD3)->Unit(benchmark::kMillisecond);

} // namespace
