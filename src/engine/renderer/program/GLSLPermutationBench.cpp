// One permutation build of generic2D (compile, link, locations, sampler units) against bare
// glCompileShader and glLinkProgram of the same source strings, on the display's GL.
#include <GL/glew.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/testing/CountedCall.h"
#include "engine/renderer/testing/LiveStartSettings.h"

namespace {

// The first call starts GL and later calls return the same program, so both benchmarks work in one
// context whichever runs first. A failed start ends the process, as there is nothing to measure
// without GL.
GLShader& Generic2D()
{
    static GLShader& program = [&]() -> GLShader& {
        Renderer::Test::RegisterLiveStartSettings();
        ri.IN_Init = [](void*) {};
        if (!R_InitOpenGL())
            std::abort();
        return *GLSL_ShaderManager().programs.at(0);
    }();
    return program;
}

// Deletes what a build left in the record and empties it, so that the next GetProgram has to build
// again. Names that are 0 are passed over, which makes a record that was never built acceptable.
void Forget(shaderProgram_t& record)
{
    if (record.program)
        glDeleteProgram(record.program);
    for (uint32_t shader : {record.VS, record.FS, record.CS}) {
        if (shader)
            glDeleteShader(shader);
    }
    record = {};
}

void BM_PermutationBuild(benchmark::State& state)
{
    GLShader& program = Generic2D();
    for (auto _ : state) {
        // Inside the timed loop, so the deletion counts towards the time, as it does in the bare
        // benchmark.
        Forget(program.shaderPrograms[0]);
        benchmark::DoNotOptimize(program.GetProgram(0));
        // Waits until GL has carried out the commands, so their work falls into this iteration.
        glFinish();
    }
}
BENCHMARK(BM_PermutationBuild)->Unit(benchmark::kMillisecond);

struct StageSource {
    GLenum type;
    std::vector<std::string> strings;
};
// The recording lambda below captures nothing and reaches the list through this function.
std::vector<StageSource>& Sources()
{
    static std::vector<StageSource> sources;
    return sources;
}

void BM_BareCompileAndLink(benchmark::State& state)
{
    GLShader& program = Generic2D();
    {
        // The strings the build hands GL, taken from one build.
        using SourceCall = CountedCall<PFNGLSHADERSOURCEPROC>;
        // Stands in for glShaderSource during this block: it stores the strings and passes the
        // call on. The block ends before the timed loop, whose own calls must not be recorded.
        SourceCall record(__glewShaderSource, [](GLuint shader, GLsizei count, const GLchar* const* strings,
                                                  const GLint* lengths) {
            GLint type = 0;
            glGetShaderiv(shader, GL_SHADER_TYPE, &type);
            StageSource source {static_cast<GLenum>(type), {}};
            // GL takes a string as null-terminated when there is no length array or its entry is
            // negative.
            for (GLsizei i = 0; i < count; ++i)
                source.strings.emplace_back(
                    lengths && lengths[i] >= 0 ? std::string(strings[i], lengths[i]) : std::string(strings[i]));
            Sources().push_back(std::move(source));
            SourceCall::Real()(shader, count, strings, lengths);
        });
        // The library may call this function several times; without the clearing, the stages would
        // pile up and be compiled repeatedly.
        Sources().clear();
        // Without this an already built program could be returned and no source would be recorded.
        Forget(program.shaderPrograms[0]);
        (void)program.GetProgram(0);
    }
    for (auto _ : state) {
        const GLuint linked = glCreateProgram();
        std::vector<GLuint> shaders;
        for (const StageSource& source : Sources()) {
            std::vector<const GLchar*> strings;
            for (const std::string& text : source.strings)
                strings.push_back(text.c_str());
            const GLuint shader = glCreateShader(source.type);
            glShaderSource(shader, static_cast<GLsizei>(strings.size()), strings.data(), nullptr);
            glCompileShader(shader);
            glAttachShader(linked, shader);
            shaders.push_back(shader);
        }
        // The build links the stages with the deform stage of index 0, compiled once at start.
        glAttachShader(linked, GLSL_ShaderManager().deformShaders[0]);
        glLinkProgram(linked);
        GLint status = 0;
        // The status is known only once the link is done, so the query makes GL complete it.
        glGetProgramiv(linked, GL_LINK_STATUS, &status);
        benchmark::DoNotOptimize(status);
        glFinish();
        glDeleteProgram(linked);
        // Only this iteration's shaders are deleted; the deform shader is shared and has to stay
        // for the next one.
        for (GLuint shader : shaders)
            glDeleteShader(shader);
    }
    state.counters["stages"] = static_cast<double>(Sources().size());
}
BENCHMARK(BM_BareCompileAndLink)->Unit(benchmark::kMillisecond);

} // namespace
