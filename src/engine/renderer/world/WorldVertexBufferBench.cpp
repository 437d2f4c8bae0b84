// Building czest2ctf's world vertex and index buffers (ordering, copying, merging and the
// uploads) against a bare glBufferData of the finished vertex and index bytes. Needs a
// display (run under tools/with-xvfb.sh).
#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/errors/Errors.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/world/WorldVertexBuffer.h"

namespace {

void LoadPak(const char* path)
{
    FS::PakPath::LoadPak({"bench", "", std::nullopt, FS::PAK_ZIP, path}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
}

// Started once with the map loaded: null when there is no display or the load failed.
Renderer::Test::LiveBenchRenderer* Live()
{
    static std::unique_ptr<Renderer::Test::LiveBenchRenderer> live = [] {
        auto state = std::make_unique<Renderer::Test::LiveBenchRenderer>();
        // The start reads the packages' material scripts.
        LoadPak("/usr/share/games/openarena/baseoa/pak4-textures.pk3");
        LoadPak("/usr/share/games/openarena/baseoa/pak6-patch088.pk3");
        state->Start(TestImports());
        if (state->started) {
            try {
                state->re->LoadWorld("maps/czest2ctf.bsp");
            } catch (const Sys::DropErr&) {
                state->started = false;
            }
        }
        return state;
    }();
    return live->started && R_WorldState().world ? live.get() : nullptr;
}

GLuint Upload(GLenum target, const std::vector<uint8_t>& bytes)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
    glBindBuffer(target, 0);
    return buffer;
}

std::vector<uint8_t> Contents(GLenum target, GLuint buffer)
{
    glBindBuffer(target, buffer);
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    glGetBufferSubData(target, 0, size, bytes.data());
    glBindBuffer(target, 0);
    return bytes;
}

// The whole build again from the loaded surfaces; each build's GL buffers are deleted
// untimed, so the driver's memory stays as for one.
void BM_CreateWorldVBO(benchmark::State& state)
{
    if (!Renderer::Test::LiveBenchReady(state, Live()))
        return;
    bspWorld_t& world = R_WorldRecord();
    for (auto _ : state) {
        R_CreateWorldVBO();
        state.PauseTiming();
        glDeleteBuffers(1, &world.vbo->vertexesVBO);
        glDeleteBuffers(1, &world.ibo->indexesVBO);
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(world.vbo->vertexesNum) + " verts, " + std::to_string(world.ibo->indexesNum / 3) + " tris");
}
BENCHMARK(BM_CreateWorldVBO)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_BareWorldBufferData(benchmark::State& state)
{
    if (!Renderer::Test::LiveBenchReady(state, Live()))
        return;
    // Buffers that were not deleted, holding what a build writes.
    R_CreateWorldVBO();
    const bspWorld_t& world = R_WorldRecord();
    const std::vector<uint8_t> vertexes = Contents(GL_ARRAY_BUFFER, world.vbo->vertexesVBO);
    const std::vector<uint8_t> indexes = Contents(GL_ELEMENT_ARRAY_BUFFER, world.ibo->indexesVBO);
    for (auto _ : state) {
        const GLuint buffers[2] = {Upload(GL_ARRAY_BUFFER, vertexes), Upload(GL_ELEMENT_ARRAY_BUFFER, indexes)};
        state.PauseTiming();
        glDeleteBuffers(2, buffers);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(vertexes.size() + indexes.size()));
}
BENCHMARK(BM_BareWorldBufferData)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
