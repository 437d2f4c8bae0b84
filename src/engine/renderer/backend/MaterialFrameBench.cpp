// One frame of aggressor's first spawn view at 1280 × 1024, front end and back end, with the
// world drawn by its generated materials against the ordinary walk and draw, in one process
// where GL does nothing: Mesa's no-op driver (GALLIUM_NOOP) under llvmpipe's API, no buffer
// swap, and the fake driver standing for the material buffers, bindless handles, dispatches and
// indirect draws. Llvmpipe cannot
// compile the bindless material programs, so materials bind stand-ins, as the generation
// tests do; Mesa still checks each call, which costs the ordinary side more. The no-op driver
// is chosen when the display is first opened: run alone, under tools/with-xvfb.sh, with
// --benchmark_filter=AggressorFrame.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/FakeGLDriver.h"

namespace {

// The first info_player_deathmatch, eye height up, facing yaw 90.
constexpr float kSpawn[3] = {-576.0f, 192.0f, 152.0f + 26.0f};
constexpr float kSpawnYaw = 90.0f;

void SetUpStandIn(Material* material, shaderStage_t* stage, drawSurf_t*)
{
    static GLShader program("standIn", "standIn", true, 3, 0);
    program.std430Size = 4;
    material->shader = &program;
    material->program = static_cast<uint32_t>(stage->stageType) + 1;
}

void BindStandIn(Material*) {}

void StandInStages(shader_t* shader)
{
    if (!shader)
        return;
    for (shaderStage_t* stage = shader->stageList; stage != shader->stageEnd; ++stage) {
        stage->materialSetup = &SetUpStandIn;
        stage->materialProgramBinder = &BindStandIn;
        stage->materialDataWriter = nullptr;
    }
}

template <typename Program>
void Make(Program*& reference)
{
    auto program = std::make_unique<Program>();
    reference = program.get();
    GLSL_ShaderManager().InitShader(*program);
    GLSL_ShaderManager().Add(std::move(program));
}

struct Aggressor {
    Renderer::Test::LiveBenchRenderer live;
    std::optional<FakeGLDriver> driver;
};

refdef_t SpawnView()
{
    refdef_t refdef {};
    refdef.width = GLimp_Config().vidWidth;
    refdef.height = GLimp_Config().vidHeight;
    refdef.fovX = 90.0f;
    refdef.fovY = 2.0f * std::atan(std::tan(std::numbers::pi_v<float> / 4.0f) * 1024.0f / 1280.0f) * 180.0f
        / std::numbers::pi_v<float>;
    std::copy(std::begin(kSpawn), std::end(kSpawn), refdef.viewOrigin);
    const float yaw = kSpawnYaw * std::numbers::pi_v<float> / 180.0f;
    const float axis[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
    std::memcpy(refdef.viewAxis, axis, sizeof(axis));
    return refdef;
}

void Frame(const refexport_t& re)
{
    const refdef_t refdef = SpawnView();
    re.BeginFrame();
    re.ClearScene();
    re.RenderScene(&refdef);
    re.EndFrame(nullptr, nullptr);
}

// Started once with the world's materials generated (the first scene), null without a display.
Aggressor* Live()
{
    static std::unique_ptr<Aggressor> state = [] {
        setenv("GALLIUM_NOOP", "1", 1);
        Renderer::Test::LoadGameMapsForWindow(1280, 1024);
        // Claimed once the ordinary programs are made: llvmpipe lacks only bindless textures.
        Renderer::detail::StartCalls().initGPUShaders = [] {
            GLSL_InitGPUShaders();
            GLimp_Config2().hasMaterialSystem = true;
        };
        auto aggressor = std::make_unique<Aggressor>();
        aggressor->live.Start(TestImports());
        Renderer::detail::StartCalls() = {};
        if (!aggressor->live.started)
            return aggressor;
        // The culling pass's programs besides cull, which the world load makes.
        Make(gl_clearSurfacesShader);
        Make(gl_processSurfacesShader);
        Make(gl_depthReductionShader);
        aggressor->live.re->LoadWorld("maps/aggressor.bsp");
        const bspWorld_t* world = R_WorldState().world;
        for (int i = 0; world && i < world->numSurfaces; ++i) {
            shader_t* shader = world->surfaces[i].shader;
            for (shader_t* drawn : {shader, shader->remapTarget, shader->depthPrepassShader})
                StandInStages(drawn);
        }
        aggressor->driver.emplace();
        aggressor->driver->StandForBindlessCalls();
        aggressor->driver->StandForMaterialCalls(std::vector<GLuint>(std::begin(rendererBuffers.materialBuffers),
            std::end(rendererBuffers.materialBuffers)));
        Frame(*aggressor->live.re);
        aggressor->driver->logging = false;
        // The buffer swap is a window-system call like the rest: it waits for nothing here.
        aggressor->driver->StandForBufferSwap();
        return aggressor;
    }();
    return state->live.started && materialSystem.generatedWorldCommandBuffer ? state.get() : nullptr;
}

void AggressorFrame(benchmark::State& state, bool materials)
{
    Aggressor* aggressor = Live();
    if (!Renderer::Test::LiveBenchReady(state, aggressor ? &aggressor->live : nullptr))
        return;
    GLimp_Config2().hasMaterialSystem = materials;
    // The first frame after the switch: the culling pass makes the commands the next one draws.
    Frame(*aggressor->live.re);
    for (auto _ : state) {
        Frame(*aggressor->live.re);
    }
    GLimp_Config2().hasMaterialSystem = true;
}

void BM_AggressorFrameOrdinary(benchmark::State& state)
{
    AggressorFrame(state, false);
}
BENCHMARK(BM_AggressorFrameOrdinary)->Unit(benchmark::kMicrosecond);

void BM_AggressorFrameMaterials(benchmark::State& state)
{
    AggressorFrame(state, true);
}
BENCHMARK(BM_AggressorFrameMaterials)->Unit(benchmark::kMicrosecond);

} // namespace
