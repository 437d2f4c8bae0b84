/*
 * Times patch loading over one real map in separate stages, so that the cost of each can be told
 * apart. The benchmarks share map data that is read once, and the hunk and stitching setting are
 * global, so each one sets the state it needs before its timed loop.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/testing/PatchTestSupport.h"
#include "engine/renderer/world/PatchGrid.h"
#include "engine/renderer/world/PatchStitch.h"

namespace {

using namespace PatchTest;

const MapPatches& Thornish()
{
    // Built on the first call, which every benchmark makes before its loop, so reading the pak is
    // never timed. The hunk is set up here too, so call this before loading any surface.
    static const MapPatches map = [] {
        FS::PakPath::LoadPak({"bench", "", std::nullopt, FS::PAK_ZIP, kGamePaks[1]}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
        MapPatches patches = ReadMapPatches("maps/am_thornish.bsp", FS::PakPath::ReadFile("maps/am_thornish.bsp"));
        FS::PakPath::ClearPaks();
        Hunk_Init(256);
        return patches;
    }();
    return map;
}

std::vector<worldSurface_t> LoadAll(const MapPatches& map)
{
    std::vector<worldSurface_t> surfaces = Surfaces(map.patches.size());
    for (size_t i = 0; i < map.patches.size(); ++i)
        R_LoadPatchSurface(map.name.c_str(), map.patches[i], map.vertices, surfaces[i]);
    return surfaces;
}

void BM_TessellateThornishPatches(benchmark::State& state)
{
    const MapPatches& map = Thornish();
    SetStitchCurves(false);
    for (auto _ : state) {
        std::vector<worldSurface_t> surfaces = LoadAll(map);
        benchmark::DoNotOptimize(surfaces.data());
        // Without stitching the grids live on the hunk, so this releases them all; surfaces must
        // not be read afterwards.
        Hunk_Clear();
    }
    // The setting outlives this benchmark, so it is switched back on.
    SetStitchCurves(true);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(map.patches.size()));
}
BENCHMARK(BM_TessellateThornishPatches)->Unit(benchmark::kMillisecond);

// The floor: only reading each patch's control points into the 65 × 65 work grid.
void BM_CopyThornishControlPoints(benchmark::State& state)
{
    const MapPatches& map = Thornish();
    PatchWorkArrays& work = R_PatchWorkArrays();
    for (auto _ : state) {
        for (const PatchRecord& patch : map.patches) {
            for (int row = 0; row < patch.height; ++row) {
                for (int column = 0; column < patch.width; ++column) {
                    // Vertices lie row by row: with firstVertex 10 and width 3, row 2, column 1 is
                    // record 10 + 6 + 1 = 17.
                    const size_t offset = static_cast<size_t>(patch.firstVertex + row * patch.width + column) * kVertexRecordSize;
                    R_ReadVertexRecord(std::span(map.vertices).subspan(offset).first<kVertexRecordSize>(), work.grid[row][column]);
                }
            }
            benchmark::DoNotOptimize(work.grid);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(map.patches.size()));
}
BENCHMARK(BM_CopyThornishControlPoints)->Unit(benchmark::kMillisecond);

// Stitching, error sharing and the move to the hunk of the tessellated map.
void BM_StitchThornishPatches(benchmark::State& state)
{
    const MapPatches& map = Thornish();
    SetStitchCurves(true);
    for (auto _ : state) {
        state.PauseTiming();
        Hunk_Clear();
        // Finishing marks grids as stitched and fixed, so a second run over them would find little
        // to do; each pass needs fresh ones.
        std::vector<worldSurface_t> surfaces = LoadAll(map);
        state.ResumeTiming();
        R_FinishPatchSurfaces(surfaces);
        benchmark::DoNotOptimize(surfaces.data());
    }
    // Drops the last pass's grids, which finishing moved to the hunk.
    Hunk_Clear();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(map.patches.size()));
}
BENCHMARK(BM_StitchThornishPatches)->Unit(benchmark::kMillisecond);

} // namespace
