// A frame of 10,000 pictures of 16 × 16 pixels of one shader (the front end's calls, the
// frame's end and glFinish) against a bare GL program that uploads the same 40,000 vertexes
// and 60,000 indexes with glBufferSubData and draws them in one call; then 1,000 pictures
// alternating two shaders against 1,000 bare draws alternating two textures. Needs a display
// (run under tools/with-xvfb.sh).
#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/BareGLQuads.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

struct LiveRenderer : Renderer::Test::LiveBenchRenderer {
    qhandle_t white = 0;
    qhandle_t black = 0;
};

// Started once for all the benchmarks: null when there is no display.
LiveRenderer* Live()
{
    static std::unique_ptr<LiveRenderer> live = [] {
        auto state = std::make_unique<LiveRenderer>();
        state->Start(TestImports());
        if (state->started) {
            state->white = state->re->RegisterShader("_white", RSF_NOMIP);
            state->black = state->re->RegisterShader("_black", RSF_NOMIP);
        }
        return state;
    }();
    return live->started ? live.get() : nullptr;
}

bool Started(benchmark::State& state)
{
    return Renderer::Test::LiveBenchReady(state, Live());
}

// The pictures' places: rows of 16 × 16 cells across the window.
void PicturePlace(int i, float& x, float& y)
{
    const int columns = GLimp_Config().vidWidth / 16;
    x = static_cast<float>(i % columns * 16);
    y = static_cast<float>(i / columns % (GLimp_Config().vidHeight / 16) * 16);
}

void DrawPictures(int count, bool alternate)
{
    LiveRenderer& live = *Live();
    live.re->BeginFrame();
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    live.re->SetColor(color);
    for (int i = 0; i < count; ++i) {
        float x, y;
        PicturePlace(i, x, y);
        live.re->DrawStretchPic(x, y, 16, 16, 0, 0, 1, 1, alternate && i % 2 ? live.black : live.white);
    }
    live.re->EndFrame(nullptr, nullptr);
    glFinish();
}

void BM_TenThousandPicturesOfOneShader(benchmark::State& state)
{
    if (!Started(state))
        return;
    for (auto _ : state)
        DrawPictures(10000, false);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TenThousandPicturesOfOneShader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThousandPicturesOfTwoShadersInTurn(benchmark::State& state)
{
    if (!Started(state))
        return;
    for (auto _ : state)
        DrawPictures(1000, true);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandPicturesOfTwoShadersInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunBare(benchmark::State& state, int pictures, Renderer::Test::BareGLQuads::Textures textures)
{
    if (!Started(state))
        return;
    std::vector<Renderer::Test::BareQuad> quads;
    for (int i = 0; i < pictures; ++i) {
        float x, y;
        PicturePlace(i, x, y);
        quads.push_back({x, y, 16, 16, 0, 0, 1, 1});
    }
    Renderer::Test::BareGLQuads bare(quads);
    for (auto _ : state)
        bare.Frame(textures);
    state.SetItemsProcessed(state.iterations() * pictures);
}

void BM_BareGLTenThousandPicturesInOneDraw(benchmark::State& state)
{
    RunBare(state, 10000, Renderer::Test::BareGLQuads::Textures::One);
}
BENCHMARK(BM_BareGLTenThousandPicturesInOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGLThousandDrawsOfTwoTexturesInTurn(benchmark::State& state)
{
    RunBare(state, 1000, Renderer::Test::BareGLQuads::Textures::TwoInTurn);
}
BENCHMARK(BM_BareGLThousandDrawsOfTwoTexturesInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
