// A view's draw-surface list: 20,000 surfaces of 200 shaders, 11 lightmaps and 64 entities,
// in a fixed shuffled order, appended and sorted with firstDrawSurfOfSort filled, against
// appending as many bare 64-bit keys to a vector and std::sort-ing them.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/renderer/frontend/DrawSurfaceList.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/view/DrawSurface.h"

namespace {

constexpr int kSurfaces = 20000;
constexpr int kShaders = 200;
constexpr int kLightmaps = 11;
constexpr int kEntities = 64;

struct Added {
    int shader, lightmap, entity;
};

// The fixed seed gives both benchmarks the same surfaces in the same order on each run. Lightmaps
// come out as -1 to 9 and entities as 0 to 64.
std::vector<Added> Surfaces()
{
    std::mt19937 random(92);
    std::vector<Added> added(kSurfaces);
    for (Added& surface : added)
        surface = {static_cast<int>(random() % kShaders), static_cast<int>(random() % kLightmaps) - 1,
            static_cast<int>(random() % (kEntities + 1))};
    return added;
}

void BM_DrawSurfaceListAppendAndSort(benchmark::State& state)
{
    const std::vector<Added> added = Surfaces();
    std::vector<shader_t> shaders(kShaders);
    for (int i = 0; i < kShaders; ++i) {
        // Positions rise with i while the sorts repeat every ten shaders, so shader 10 (sort 3) is
        // listed after shader 9 (sort 12).
        shaders[i].sortPosition = i;
        // Sorts 3 to 12: opaque and translucent both.
        shaders[i].shaderSort = static_cast<float>(3 + i % 10);
    }
    std::vector<trRefEntity_t> entities(kEntities);
    std::vector<drawSurf_t> frame(kMaxDrawSurfaces);
    int payload = 0;
    tr.refdef = {};
    tr.refdef.drawSurfaces = frame.data();
    tr.sceneDrawSurfStart = 0;
    tr.refdef.entities = entities.data();
    tr.refdef.numEntities = kEntities;
    for (auto _ : state) {
        // Each pass overwrites the same records. Without the reset the fourth pass would cross
        // 65536 (3 x 20000 = 60000) and later appends would be refused.
        tr.refdef.numDrawSurfaces = 0;
        for (const Added& surface : added) {
            // The value 64 is one past the entity array and stands for the world.
            tr.currentEntity = surface.entity == kEntities ? &R_WorldEntity() : &entities[surface.entity];
            R_AppendDrawSurface(&payload, &shaders[surface.shader], surface.lightmap, 0, false);
        }
        // The sort works on the view's slice, not on refdef, so the slice is set after the
        // appends, when the count is known.
        tr.viewParms.drawSurfaces = frame.data();
        tr.viewParms.drawSurfaceCount = tr.refdef.numDrawSurfaces;
        R_SortDrawSurfaces();
        benchmark::DoNotOptimize(tr.viewParms.firstDrawSurfOfSort[5]);
    }
    state.SetItemsProcessed(state.iterations() * kSurfaces);
    // The globals still point into this function's vectors, which are about to be destroyed.
    tr.refdef = {};
    tr.viewParms = {};
    tr.currentEntity = nullptr;
}
BENCHMARK(BM_DrawSurfaceListAppendAndSort);

void BM_BareKeysAppendAndStdSort(benchmark::State& state)
{
    const std::vector<Added> added = Surfaces();
    std::vector<uint64_t> keys;
    keys.reserve(kSurfaces);
    for (auto _ : state) {
        keys.clear();
        // The running order makes each key unique. It stays below 20000, so it never reaches the
        // entity bits at 29; entities (up to 64) likewise stay below bit 39 and lightmaps (up to
        // 10) below bit 48.
        uint64_t order = 0;
        for (const Added& surface : added)
            keys.push_back((uint64_t(surface.shader) << 48) | (uint64_t(surface.lightmap + 1) << 39)
                | (uint64_t(surface.entity) << 29) | order++);
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * kSurfaces);
}
BENCHMARK(BM_BareKeysAppendAndStdSort);

} // namespace
