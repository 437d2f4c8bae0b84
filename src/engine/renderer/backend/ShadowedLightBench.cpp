// One omni light's lit pass over the floor-and-box map (its floor and box lit and casting),
// seen from straight above at the window's size with cg_shadows 3: with its six cube faces
// drawn and read, against the same light without shadows. The floor is drawn once; each
// iteration draws the light's maps and its lit pass and waits for them. Needs a display (run
// under tools/with-xvfb.sh).
#include <GL/glew.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/math/Matrix.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/backend/ShadowMaps.h"
#include "engine/renderer/backend/detail/MainViewPass.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/LightTestPak.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/sys/GLimp.h"

namespace {

// The light stands 128 above z 0. Its radius of 300 cuts the plane z 0 in a circle of about 271
// around x 96, so there it reaches x 367, inside the 400 units DrawFloor's view spans to each
// side.
constexpr float kLightOrigin[3] = {96.0f, 0.0f, 128.0f};
constexpr float kRadius = 300.0f;
constexpr int kShadowLod = 1;

struct LitMap {
    Renderer::Test::LightTestPak pak;
    Renderer::Test::LiveBenchRenderer live;
};

// Started once, with the map loaded: null without a display.
LitMap* Live()
{
    // The initialiser runs on the first call only, so both benchmarks share one renderer and one
    // loaded map. The cvars come before Start so that the renderer starts with them in place. A
    // failed start is kept as well: later calls return null and do not try again.
    static std::unique_ptr<LitMap> state = [] {
        Cvar::SetValue("r_realtimeLighting", "1");
        Cvar::SetValue("r_realtimeLightingRenderer", "0");
        Cvar::SetValue("r_lightMode", "3");
        Cvar::SetValue("cg_shadows", "3");
        auto lit = std::make_unique<LitMap>();
        lit->live.Start(TestImports());
        if (lit->live.started)
            lit->live.re->LoadWorld(Renderer::Test::kLightTestMap);
        return lit;
    }();
    return state->live.started ? state.get() : nullptr;
}

// Returned by value, so interactions have to point at the caller's copy. The two variants differ
// only in the shadowless flag and the shadow level of detail.
sceneLight_t Light(bool shadowed)
{
    sceneLight_t light = Renderer::Test::PreparedOmniLight(
        kLightOrigin, kRadius, R_FindShader("lights/defaultPointLight", SHADER_LIGHT, RSF_DEFAULT));
    light.shadowless = !shadowed;
    light.shadowLod = shadowed ? kShadowLod : kNoShadowLod;
    return light;
}

void DrawFloor(const refexport_t& re)
{
    refdef_t refdef {};
    refdef.width = GLimp_Config().vidWidth;
    refdef.height = GLimp_Config().vidHeight;
    refdef.fovX = 90.0f;
    refdef.fovY = 90.0f;
    refdef.viewOrigin[2] = 400.0f;
    // Rows are forward, left and up: forward is -z, left +y, up +x, a right-handed set. From z 400
    // with 90 degrees each way, the view covers 400 units to each side at z 0.
    const axis_t down = {{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            refdef.viewAxis[i][k] = down[i][k];
    re.BeginFrame();
    re.ClearScene();
    re.RenderScene(&refdef);
    re.EndFrame(nullptr, nullptr);
}

// Builds by hand the interaction list for one light, one entry for each world surface, then times
// only the shadow-mapped pass over it. Starting the renderer, building the list and drawing the
// floor stay outside the timed loop.
void LightPass(benchmark::State& state, bool shadowed)
{
    LitMap* lit = Live();
    if (!Renderer::Test::LiveBenchReady(state, lit ? &lit->live : nullptr))
        return;
    if (!GLimp_Config2().shadowMapping) {
        state.SkipWithError("no shadow mapping");
        return;
    }
    sceneLight_t light = Light(shadowed);
    const bspWorld_t& world = R_WorldRecord();
    // Sized once and not grown afterwards, because the next links, the light's head and tail and
    // backEnd.viewParms all hold pointers into it.
    std::vector<interaction_t> interactions(static_cast<size_t>(world.numSurfaces));
    for (size_t i = 0; i < interactions.size(); ++i) {
        interaction_t& interaction = interactions[i];
        interaction.type = kInteractionLight | kInteractionShadow;
        interaction.light = &light;
        interaction.entity = &R_WorldEntity();
        interaction.surface = reinterpret_cast<int*>(world.surfaces[i].data);
        interaction.shader = world.surfaces[i].shader;
        // No culling by cube side or scissor: each surface counts for all sides and for the whole
        // window.
        interaction.cubeSides = kAllCubeSides;
        interaction.scissorWidth = GLimp_Config().vidWidth;
        interaction.scissorHeight = GLimp_Config().vidHeight;
        interaction.next = i + 1 < interactions.size() ? &interactions[i + 1] : nullptr;
    }
    light.interactionHead = interactions.data();
    light.interactionTail = &interactions.back();

    DrawFloor(*lit->live.re);
    Renderer::detail::BeginMainViewPass();
    for (auto _ : state) {
        backEnd.viewParms.interactions = interactions.data();
        backEnd.viewParms.interactionCount = static_cast<int>(interactions.size());
        RB_RenderInteractionsShadowMapped();
        // Waits until the GPU has finished, so an iteration's time holds the drawing itself and
        // not just the queuing of commands.
        glFinish();
    }
    // The list is a local of this function; the global view must not keep pointing at it after the
    // return.
    backEnd.viewParms.interactions = nullptr;
    backEnd.viewParms.interactionCount = 0;
}

void BM_OmniLightWithShadows(benchmark::State& state)
{
    LightPass(state, true);
}
// Wall time is reported because the thread may sleep in glFinish, which CPU time would not count.
BENCHMARK(BM_OmniLightWithShadows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OmniLightWithoutShadows(benchmark::State& state)
{
    LightPass(state, false);
}
BENCHMARK(BM_OmniLightWithoutShadows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
