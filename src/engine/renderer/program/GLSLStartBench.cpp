// A start of the default programs with every permutation built (r_lazyShaders 0), compiled
// from source against loaded from the binary cache, and the text work of a start: the header
// build and the preparation of all 38 programs. Run with MESA_SHADER_CACHE_DISABLE=true so
// that Mesa's own disk cache does not hide the compiles.
#include <GL/glew.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/HomePath.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/testing/LiveStartSettings.h"

namespace {

// GL started once, with its own home path for the cache files.
const std::string& StartedHome()
{
    // Declared before the flag below, whose initialiser reads its path. Both are function statics,
    // so GL starts on the first call and later calls only return the path.
    static ScratchDir home;
    static const bool started = [] {
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        Renderer::Test::RegisterLiveStartSettings();
        // Replaces the input start with a call that does nothing; the benchmarks use no input.
        ri.IN_Init = [](void*) {};
        // The value 2 matches neither the build at 0 in GLSL_CreateGPUShaders nor the one at 1 in
        // GLSL_InitGPUShaders, so a start prepares programs without building the whole queue.
        Cvar::SetValue("r_lazyShaders", "2");
        // Set before GL starts, so that files written under the home path land in the scratch
        // folder.
        FS::homePath = home.Path();
        return R_InitOpenGL();
    }();
    // Without a context or a folder no benchmark here could measure anything, so the run ends
    // instead of giving numbers.
    if (!started || home.Path().empty())
        std::abort();
    return home.Path();
}

// One full cycle: the old programs go first, so nothing is reused, then 0 makes the start build
// its whole queue. The setting returns to 2 so that later starts in this process stay lazy. The
// shutdown counts towards the measured time.
void StartWithEveryPermutation()
{
    GLSL_ShutdownGPUShaders();
    Cvar::SetValue("r_lazyShaders", "0");
    GLSL_InitGPUShaders();
    Cvar::SetValue("r_lazyShaders", "2");
}

// Counts the records that hold a GL program, which shows how many permutations stand behind the
// time. It runs after the timed loop and sees the programs of the last start.
void CountPermutations(benchmark::State& state)
{
    size_t built = 0;
    for (const auto& program : GLSL_ShaderManager().programs) {
        for (const shaderProgram_t& record : program->shaderPrograms)
            built += record.program != 0;
    }
    state.counters["permutations"] = static_cast<double>(built);
}

void BM_ColdStart(benchmark::State& state)
{
    (void)StartedHome();
    // With the cache off, each start compiles from source. Set here because the benchmarks share
    // one process and its settings.
    Cvar::SetValue("r_glslCache", "0");
    for (auto _ : state)
        StartWithEveryPermutation();
    CountPermutations(state);
}
// A fixed count, because one iteration is a whole start with every permutation and the library
// would otherwise choose the number itself.
BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmCacheStart(benchmark::State& state)
{
    (void)StartedHome();
    Cvar::SetValue("r_glslCache", "1");
    // The first start writes the files that the timed ones load.
    StartWithEveryPermutation();
    for (auto _ : state)
        StartWithEveryPermutation();
    CountPermutations(state);
    // Turned off again so that a benchmark running later does not load from these files unless it
    // asks to.
    Cvar::SetValue("r_glslCache", "0");
}
BENCHMARK(BM_WarmCacheStart)->Unit(benchmark::kMillisecond)->Iterations(3);

// One permutation of the 2-D program, compiled and linked against loaded from its file: where
// a start's time goes on this driver.
void PermutationOfGeneric2D(benchmark::State& state, bool cached)
{
    (void)StartedHome();
    // A new start under r_lazyShaders 2 gives a program set without the builds that an earlier
    // benchmark left behind.
    GLSL_ShutdownGPUShaders();
    GLSL_InitGPUShaders();
    Cvar::SetValue("r_glslCache", cached ? "1" : "0");
    GLShaderManager& manager = GLSL_ShaderManager();
    shaderProgram_t& record = gl_generic2DShader->shaderPrograms[0];
    // Untimed first build. It gives the loop a program to delete on its first pass and, with the
    // cache on, lets the file be written before the timed loads begin.
    manager.BuildPermutation(*gl_generic2DShader, 0, 0);
    for (auto _ : state) {
        glDeleteProgram(record.program);
        // Either name may be 0, in which case there is no shader object to delete.
        for (uint32_t shader : {record.VS, record.FS}) {
            if (shader)
                glDeleteShader(shader);
        }
        // Clears the names just deleted, so the record looks unbuilt again and holds no stale GL
        // objects when the next build fills it.
        record = {};
        manager.BuildPermutation(*gl_generic2DShader, 0, 0);
        // Waits until GL has finished, so that work the driver put off is counted in the iteration
        // that caused it.
        glFinish();
    }
    Cvar::SetValue("r_glslCache", "0");
}

void BM_PermutationCompiled(benchmark::State& state)
{
    PermutationOfGeneric2D(state, false);
}
// No fixed iteration count here: a single permutation is short enough for the library to choose
// how often to repeat it.
BENCHMARK(BM_PermutationCompiled)->Unit(benchmark::kMillisecond);

void BM_PermutationFromCache(benchmark::State& state)
{
    PermutationOfGeneric2D(state, true);
}
BENCHMARK(BM_PermutationFromCache)->Unit(benchmark::kMillisecond);

// Times text work alone: the programs are prepared but never handed to the manager or built, so
// its list does not grow from one iteration to the next.
void BM_HeadersAndPreparationOfAllPrograms(benchmark::State& state)
{
    (void)StartedHome();
    GLShaderManager& manager = GLSL_ShaderManager();
    for (auto _ : state) {
        GLSL_BuildHeaders();
        // Lives inside the loop, so creating and freeing the programs is part of the measured
        // time.
        std::vector<std::unique_ptr<GLShader>> programs;
    // The classes are constructed directly, so no setting or hardware feature leaves one out as it
    // could in GLSL_CreateGPUShaders. A new program class needs its own entry here to be measured.
    programs.push_back(std::make_unique<GLShader_generic2D>());
    programs.push_back(std::make_unique<GLShader_generic>());
    programs.push_back(std::make_unique<GLShader_lightMapping>());
    programs.push_back(std::make_unique<GLShader_genericMaterial>());
    programs.push_back(std::make_unique<GLShader_lightMappingMaterial>());
    programs.push_back(std::make_unique<GLShader_clearSurfaces>());
    programs.push_back(std::make_unique<GLShader_processSurfaces>());
    programs.push_back(std::make_unique<GLShader_depthReduction>());
    programs.push_back(std::make_unique<GLShader_cull>());
    programs.push_back(std::make_unique<GLShader_forwardLighting_projXYZ>());
    programs.push_back(std::make_unique<GLShader_forwardLighting_omniXYZ>());
    programs.push_back(std::make_unique<GLShader_forwardLighting_directionalSun>());
    programs.push_back(std::make_unique<GLShader_depthtile1>());
    programs.push_back(std::make_unique<GLShader_depthtile2>());
    programs.push_back(std::make_unique<GLShader_lighttile>());
    programs.push_back(std::make_unique<GLShader_reflection>());
    programs.push_back(std::make_unique<GLShader_reflectionMaterial>());
    programs.push_back(std::make_unique<GLShader_skybox>());
    programs.push_back(std::make_unique<GLShader_skyboxMaterial>());
    programs.push_back(std::make_unique<GLShader_fogBrume3>());
    programs.push_back(std::make_unique<GLShader_fogBrume3Material>());
    programs.push_back(std::make_unique<GLShader_fogGlobal>());
    programs.push_back(std::make_unique<GLShader_heatHaze>());
    programs.push_back(std::make_unique<GLShader_heatHazeMaterial>());
    programs.push_back(std::make_unique<GLShader_screen>());
    programs.push_back(std::make_unique<GLShader_screenMaterial>());
    programs.push_back(std::make_unique<GLShader_contrast>());
    programs.push_back(std::make_unique<GLShader_portal>());
    programs.push_back(std::make_unique<GLShader_cameraEffects>());
    programs.push_back(std::make_unique<GLShader_blurX>());
    programs.push_back(std::make_unique<GLShader_blurY>());
    programs.push_back(std::make_unique<GLShader_shadowFill>());
    programs.push_back(std::make_unique<GLShader_debugShadowMap>());
    programs.push_back(std::make_unique<GLShader_liquid>());
    programs.push_back(std::make_unique<GLShader_liquidMaterial>());
    programs.push_back(std::make_unique<GLShader_motionblur>());
    programs.push_back(std::make_unique<GLShader_ssao>());
    programs.push_back(std::make_unique<GLShader_fxaa>());
        for (const auto& program : programs)
            manager.InitShader(*program);
        // Makes the list count as used, so the compiler cannot drop the work that filled it.
        benchmark::DoNotOptimize(programs.data());
    }
}
BENCHMARK(BM_HeadersAndPreparationOfAllPrograms)->Unit(benchmark::kMillisecond);

} // namespace
