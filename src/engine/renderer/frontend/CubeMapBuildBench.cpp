// "buildcubemaps" on aggressor (69 probes, 414 faces at 32 x 32), against 414 plain scene
// renders of the same map at 32 x 32 from the same points with the same axes, nothing read
// back. Both sample without anisotropy, as the command does: with it, llvmpipe never finishes
// one of these views. Needs a display (run under tools/with-xvfb.sh).
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/renderer/frontend/CubeMapBuild.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/CubeProbes.h"

namespace {

// Started once, with the map loaded and its probes placed and built: null without a display.
Renderer::Test::LiveBenchRenderer* Live()
{
    static std::unique_ptr<Renderer::Test::LiveBenchRenderer> live = [] {
        Renderer::Test::LoadLegacyPak(Renderer::Test::kPak088);
        auto started = std::make_unique<Renderer::Test::LiveBenchRenderer>();
        started->Start(TestImports());
        if (started->started) {
            started->re->LoadWorld("maps/aggressor.bsp");
            Cmd::ExecuteCommand("buildcubemaps");
        }
        return started;
    }();
    return live->started ? live.get() : nullptr;
}

void BM_BuildCubeMapsOnAggressor(benchmark::State& state)
{
    const Renderer::Test::LiveBenchRenderer* live = Live();
    if (!Renderer::Test::LiveBenchReady(state, live))
        return;
    for (auto _ : state)
        Cmd::ExecuteCommand("buildcubemaps");
    state.counters["faces"] = static_cast<double>(6 * R_CubeProbeList().size());
}
BENCHMARK(BM_BuildCubeMapsOnAggressor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainRendersFromAggressorsProbes(benchmark::State& state)
{
    const Renderer::Test::LiveBenchRenderer* live = Live();
    if (!Renderer::Test::LiveBenchReady(state, live))
        return;
    std::vector<refdef_t> views;
    for (const cubeProbe_t* probe : R_CubeProbeList())
        for (int face = 0; face < 6; ++face)
            views.push_back(R_CubeProbeFaceView(probe->origin, face, r_cubeProbeSize.Get()));
    // Plain views: neither flagged as a probe's face nor read back.
    for (refdef_t& view : views)
        view.viewFlags = 0;
    R_OverrideTextureAnisotropy(1.0f);
    for (auto _ : state) {
        for (const refdef_t& view : views) {
            live->re->BeginFrame();
            live->re->RenderScene(&view);
            live->re->EndFrame(nullptr, nullptr);
        }
    }
    R_OverrideTextureAnisotropy(0.0f);
    state.counters["faces"] = static_cast<double>(views.size());
}
BENCHMARK(BM_PlainRendersFromAggressorsProbes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
