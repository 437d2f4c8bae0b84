// A 512 x 512 view of polygons (no world) whose mirror covers a quarter of it, against the
// same view with r_noportals 1: the mirror's view and its stencil marking, per frame, waited
// for. Needs a display (run under tools/with-xvfb.sh).
#include <GL/glew.h>

#include <memory>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/ScriptPak.h"
#include "engine/renderer/testing/TestImports.h"

namespace {

// The mirror's one stage leaves what is behind it as it is.
const char* const kScripts = "bench/mirror\n{\n\tportal\n\tcull none\n\t{\n\t\tmap $whiteimage\n"
                             "\t\tblendfunc GL_ZERO GL_ONE\n\t}\n}\n"
                             "bench/red\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\trgbGen const ( 1 0 0 )\n\t}\n}\n"
                             "bench/green\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\trgbGen const ( 0 1 0 )\n\t}\n}\n";
constexpr int kSize = 512;

struct MirrorScene {
    Renderer::Test::ScriptPak pak { {{"scripts/zz_portalbench.shader", kScripts}}, "portalbench" };
    Renderer::Test::LiveBenchRenderer live;
    qhandle_t mirror = 0, red = 0, green = 0;
};

// Started once: null without a display.
MirrorScene* Live()
{
    static std::unique_ptr<MirrorScene> scene = [] {
        auto started = std::make_unique<MirrorScene>();
        started->live.Start(TestImports());
        if (started->live.started) {
            started->mirror = started->live.re->RegisterShader("bench/mirror", 0);
            started->red = started->live.re->RegisterShader("bench/red", 0);
            started->green = started->live.re->RegisterShader("bench/green", 0);
        }
        return started;
    }();
    return scene->live.started ? scene.get() : nullptr;
}

// A quad at x, its corners (y, z) in that order.
void AddQuad(const refexport_t& re, qhandle_t shader, float x, const float (&corners)[4][2])
{
    polyVert_t verts[4] {};
    for (int i = 0; i < 4; ++i) {
        verts[i].xyz[0] = x;
        verts[i].xyz[1] = corners[i][0];
        verts[i].xyz[2] = corners[i][1];
        for (uint8_t& channel : verts[i].modulate)
            channel = 255;
    }
    re.AddPolyToScene(shader, 4, verts);
}

// The viewer at the origin looking along +x (90 degrees each way) at a mirror 100 units
// ahead, half the view's width and height, a green square behind it and a red wall behind
// the viewer, on its left.
void DrawFrame(const MirrorScene& scene)
{
    const refexport_t& re = *scene.live.re;
    re.BeginFrame();
    AddQuad(re, scene.mirror, 100, {{50, 50}, {-50, 50}, {-50, -50}, {50, -50}});
    AddQuad(re, scene.green, 150, {{150, 150}, {-150, 150}, {-150, -150}, {150, -150}});
    AddQuad(re, scene.red, -60, {{20, 400}, {400, 400}, {400, -400}, {20, -400}});
    refEntity_t marker {};
    marker.reType = 2;
    marker.origin[0] = marker.oldOrigin[0] = 100;
    re.AddRefEntityToScene(&marker);
    refdef_t view {};
    view.width = view.height = kSize;
    view.fovX = view.fovY = 90.0f;
    view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
    view.viewFlags = 0x1; // no world
    view.colorGradingWeights[3] = 1.0f;
    re.RenderScene(&view);
    re.EndFrame(nullptr, nullptr);
    glFinish();
}

void MirrorFrames(benchmark::State& state, bool portals)
{
    MirrorScene* scene = Live();
    if (!Renderer::Test::LiveBenchReady(state, scene ? &scene->live : nullptr))
        return;
    Cvar_Set("r_noportals", portals ? "0" : "1");
    for (auto _ : state)
        DrawFrame(*scene);
    Cvar_Set("r_noportals", "0");
}

void BM_QuarterScreenMirror(benchmark::State& state)
{
    MirrorFrames(state, true);
}
BENCHMARK(BM_QuarterScreenMirror)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuarterScreenMirrorWithoutPortals(benchmark::State& state)
{
    MirrorFrames(state, false);
}
BENCHMARK(BM_QuarterScreenMirrorWithoutPortals)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
