// R_RenderView over the 13 spawn views of oa_bases3 and the first 20 of oa_thor (eye 26 up,
// facing each point's angle), headless on the null back end: the world walk, the list and its
// sort, per draw surface appended; against appending as many bare 64-bit keys a view and
// std::sort-ing them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/renderer/frontend/ViewFrontEnd.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/testing/WorldBenchStart.h"
#include "engine/renderer/testing/WorldRestart.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldLoad.h"
#include "engine/renderer/world/WorldState.h"

namespace {

// State of one benchmarked map, kept for the whole process and shared by its two benchmarks. The
// frame record and draw surface array are owned here and lent to the renderer's globals while a
// benchmark runs.
struct Views {
    const char* map;
    // The spawn points the views stand at, the first maxViews of them in the entity string.
    const char* spawnClass;
    // An upper bound: a map with fewer matching spawn points gives fewer views.
    std::size_t maxViews;
    std::unique_ptr<renderFrameData_t> frame = std::make_unique<renderFrameData_t>();
    std::vector<drawSurf_t> drawSurfaces = std::vector<drawSurf_t>(kMaxDrawSurfaces);
    // Empty until Loaded first fills it; from then on the same views are reused.
    std::vector<viewParms_t> views;
};

Views bases3 {"maps/oa_bases3.bsp", "info_player_deathmatch", 13};
Views thor {"maps/oa_thor.bsp", "info_player_start", 20};

// Reads the views out of the loaded world's entity string, so the map must already be loaded. They
// come in the order of that string.
std::vector<viewParms_t> SpawnViews(const Views& map)
{
    std::vector<viewParms_t> views;
    const std::string text = R_WorldState().world->entityString;
    // One entity: a brace pair with no brace inside, its text as capture 1.
    const std::regex block(R"(\{([^{}]*)\})");
    // One quoted key and its quoted value, either of which may be empty.
    const std::regex field(R"re("([^"]*)"\s+"([^"]*)")re");
    for (auto b = std::sregex_iterator(text.begin(), text.end(), block); b != std::sregex_iterator(); ++b) {
        const std::string body = (*b)[1];
        // Declared inside the loop so that no value carries over from the previous entity. Without
        // an angle key the view faces along +x.
        std::string classname, origin, angle = "0";
        for (auto f = std::sregex_iterator(body.begin(), body.end(), field); f != std::sregex_iterator(); ++f) {
            if ((*f)[1] == "classname")
                classname = (*f)[2];
            else if ((*f)[1] == "origin")
                origin = (*f)[2];
            else if ((*f)[1] == "angle")
                angle = (*f)[2];
        }
        // Tested only after all the fields are read, since the keys may come in any order.
        if (classname != map.spawnClass || views.size() == map.maxViews)
            continue;
        viewParms_t view {};
        std::istringstream(origin) >> view.orientation.origin[0] >> view.orientation.origin[1]
            >> view.orientation.origin[2];
        // Raised before the copy below, so that the visibility origin is the eye and not the spawn
        // point.
        view.orientation.origin[2] += 26.0f;
        std::copy_n(view.orientation.origin, 3, view.pvsOrigin);
        const float yaw = std::stof(angle) * static_cast<float>(M_PI / 180.0);
        // Rows are forward, left and up. An angle of 90 gives forward (0, 1, 0) and left (-1, 0,
        // 0), up to rounding.
        const float axis[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
        for (int i = 0; i < 3; ++i)
            std::copy_n(axis[i], 3, view.orientation.axis[i]);
        view.fovX = 90.0f;
        // Matches 90 degrees across a 4:3 view: 2 * atan(480 / 640) is about 73.74 degrees.
        view.fovY = 73.74f;
        view.viewportWidth = 640;
        view.viewportHeight = 480;
        views.push_back(view);
    }
    return views;
}

// The map loaded, with its views: the benchmarks of another map, or of the world load, may
// have loaded theirs since.
Views& Loaded(Views& map)
{
    Renderer::Test::StartWorldBenchOnce();
    const bspWorld_t* world = R_WorldState().world;
    if (!world || std::strcmp(world->name, map.map) != 0) {
        Renderer::Test::RestartWorldTables();
        R_RegisterSettings();
        RE_LoadWorldMap(map.map);
    }
    // Set on each call, even when the map is already loaded, because the other map's benchmarks
    // point this slot at their own record.
    backEndData.frame[0] = map.frame.get();
    backEndData.frame[1] = nullptr;
    tr.smpFrame = 0;
    // Must follow the load, as the spawn points come from the current world.
    if (map.views.empty())
        map.views = SpawnViews(map);
    return map;
}

void RenderViews(benchmark::State& state, Views& map)
{
    // Loading and parsing happen before the loop, outside the measured time.
    Views& loaded = Loaded(map);
    int64_t surfaces = 0;
    for (auto _ : state) {
        for (const viewParms_t& view : loaded.views) {
            // Zeroes the surface count too, so the sum below adds only this view's surfaces and
            // each view writes from the start of the array.
            tr.refdef = {};
            tr.refdef.drawSurfaces = loaded.drawSurfaces.data();
            tr.sceneDrawSurfStart = 0;
            tr.viewCountInFrame = -1;
            // Empties the command list for each view, so that commands do not pile up over the
            // iterations.
            loaded.frame->commands.used = 0;
            R_RenderView(view);
            surfaces += tr.refdef.numDrawSurfaces;
        }
    }
    // The mean over all views drawn: 10 iterations of 13 views divide the sum by 130.
    state.counters["surfaces a view"] = static_cast<double>(surfaces)
        / static_cast<double>(state.iterations() * static_cast<int64_t>(loaded.views.size()));
    state.SetItemsProcessed(surfaces);
}

// As many keys a view as the views above appended, in a fixed shuffled order.
void SortBareKeys(benchmark::State& state, Views& map)
{
    Views& loaded = Loaded(map);
    std::vector<int> counts;
    // An untimed pass that only learns how many surfaces each view appends.
    for (const viewParms_t& view : loaded.views) {
        tr.refdef = {};
        tr.refdef.drawSurfaces = loaded.drawSurfaces.data();
        tr.sceneDrawSurfStart = 0;
        tr.viewCountInFrame = -1;
        loaded.frame->commands.used = 0;
        R_RenderView(view);
        counts.push_back(tr.refdef.numDrawSurfaces);
    }
    std::vector<uint64_t> keys;
    // Reserved ahead so that the pushes in the timed loop need no allocation for counts up to
    // kMaxDrawSurfaces.
    keys.reserve(kMaxDrawSurfaces);
    // Carried on through all iterations: each sort gets new keys, yet every run of the benchmark
    // repeats the same sequence.
    uint64_t seed = 92;
    int64_t surfaces = 0;
    for (auto _ : state) {
        for (int count : counts) {
            keys.clear();
            for (int i = 0; i < count; ++i) {
                // A linear congruential step; the unsigned product wraps modulo 2^64 by
                // definition.
                seed = seed * 6364136223846793005u + 1442695040888963407u;
                keys.push_back(seed);
            }
            std::sort(keys.begin(), keys.end());
            // Keeps the compiler from dropping the sort, whose result nothing else reads.
            benchmark::DoNotOptimize(keys.data());
            surfaces += count;
        }
    }
    state.SetItemsProcessed(surfaces);
}

void BM_RenderViewOfBases3(benchmark::State& state)
{
    RenderViews(state, bases3);
}
BENCHMARK(BM_RenderViewOfBases3);

// Processes items counted like those of BM_RenderViewOfBases3, so the two item rates compare
// directly.
void BM_BareKeysOfBases3Views(benchmark::State& state)
{
    SortBareKeys(state, bases3);
}
BENCHMARK(BM_BareKeysOfBases3Views);

void BM_RenderViewOfThor(benchmark::State& state)
{
    RenderViews(state, thor);
}
BENCHMARK(BM_RenderViewOfThor);

// The bare-key baseline for BM_RenderViewOfThor.
void BM_BareKeysOfThorViews(benchmark::State& state)
{
    SortBareKeys(state, thor);
}
BENCHMARK(BM_BareKeysOfThorViews);

} // namespace
