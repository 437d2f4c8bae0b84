// One full tessellator batch (10 000 vertices, 60 000 indices) streamed through each of the
// three paths of the dynamic buffers, against glBufferSubData of the same bytes into plain
// buffers: of one batch's size, and as large as the paths' own. Needs a display (run under
// tools/with-xvfb.sh).
#include <GL/glew.h>

#include <cstring>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

Renderer::Test::LiveBenchRenderer& Live()
{
    static Renderer::Test::LiveBenchRenderer live;
    return live;
}

// A new start in a new window with these extension switches; false without a display.
bool StartWith(benchmark::State& state, const std::vector<std::pair<const char*, const char*>>& settings)
{
    Renderer::Test::LiveBenchRenderer& live = Live();
    for (const char* name : { "r_arb_buffer_storage", "r_arb_map_buffer_range" })
        Cvar_Reset(name);
    for (const auto& [name, value] : settings)
        Cvar_Set(name, value);
    live.Start(TestImports());
    if (!live.started)
        state.SkipWithError("no display: run under tools/with-xvfb.sh");
    return live.started;
}

struct Batch {
    std::vector<shaderVertex_t> vertexes = std::vector<shaderVertex_t>(kTessMaxVertexes);
    std::vector<uint32_t> indexes = std::vector<uint32_t>(kTessMaxIndexes);
    Batch()
    {
        for (size_t i = 0; i < indexes.size(); ++i)
            indexes[i] = static_cast<uint32_t>(i % kTessMaxVertexes);
        for (size_t i = 0; i < vertexes.size(); ++i)
            vertexes[i].xyz[0] = static_cast<float>(i);
    }
};

void Stream(benchmark::State& state, const std::vector<std::pair<const char*, const char*>>& settings)
{
    if (!StartWith(state, settings))
        return;
    Batch batch;
    for (auto _ : state) {
        Tess_MapVBOs(false);
        std::memcpy(tess.verts, batch.vertexes.data(), batch.vertexes.size() * sizeof(shaderVertex_t));
        std::memcpy(tess.indexes, batch.indexes.data(), batch.indexes.size() * sizeof(uint32_t));
        tess.numVertexes = kTessMaxVertexes;
        tess.numIndexes = kTessMaxIndexes;
        Tess_UpdateVBOs();
    }
    glFinish();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations())
        * (kTessMaxVertexes * sizeof(shaderVertex_t) + kTessMaxIndexes * sizeof(uint32_t)));
}

void BM_PersistentRing(benchmark::State& state)
{
    Stream(state, {});
}
BENCHMARK(BM_PersistentRing);

void BM_MapAndOrphan(benchmark::State& state)
{
    Stream(state, { { "r_arb_buffer_storage", "0" } });
}
BENCHMARK(BM_MapAndOrphan);

void BM_SubData(benchmark::State& state)
{
    Stream(state, { { "r_arb_map_buffer_range", "0" } });
}
BENCHMARK(BM_SubData);

// The same bytes into two plain buffers, `vertexes` and `indexes` long, each batch after the
// one before and back at the start when the next would not fit; with `orphan`, a buffer gets
// new storage whenever it starts again, as the map-and-orphan path's do.
void RawUpload(benchmark::State& state, int vertexes, int indexes, bool orphan = false)
{
    if (!StartWith(state, {}))
        return;
    Batch batch;
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    const GLsizeiptr vertexBytes = kTessMaxVertexes * sizeof(shaderVertex_t);
    const GLsizeiptr indexBytes = kTessMaxIndexes * sizeof(uint32_t);
    const GLsizeiptr vertexCapacity = vertexes * static_cast<GLsizeiptr>(sizeof(shaderVertex_t));
    const GLsizeiptr indexCapacity = indexes * static_cast<GLsizeiptr>(sizeof(uint32_t));
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffers[0]);
    glBufferData(GL_COPY_WRITE_BUFFER, vertexCapacity, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_COPY_READ_BUFFER, buffers[1]);
    glBufferData(GL_COPY_READ_BUFFER, indexCapacity, nullptr, GL_DYNAMIC_DRAW);
    GLintptr vertexAt = 0;
    GLintptr indexAt = 0;
    for (auto _ : state) {
        if (vertexAt + vertexBytes > vertexCapacity) {
            vertexAt = 0;
            if (orphan)
                glBufferData(GL_COPY_WRITE_BUFFER, vertexCapacity, nullptr, GL_DYNAMIC_DRAW);
        }
        if (indexAt + indexBytes > indexCapacity) {
            indexAt = 0;
            if (orphan)
                glBufferData(GL_COPY_READ_BUFFER, indexCapacity, nullptr, GL_DYNAMIC_DRAW);
        }
        glBufferSubData(GL_COPY_WRITE_BUFFER, vertexAt, vertexBytes, batch.vertexes.data());
        glBufferSubData(GL_COPY_READ_BUFFER, indexAt, indexBytes, batch.indexes.data());
        vertexAt += vertexBytes;
        indexAt += indexBytes;
    }
    glFinish();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (vertexBytes + indexBytes));
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glDeleteBuffers(2, buffers);
}

// Into buffers the size of one batch, which stay in the cache.
void BM_RawBufferSubData(benchmark::State& state)
{
    RawUpload(state, kTessMaxVertexes, kTessMaxIndexes);
}
BENCHMARK(BM_RawBufferSubData);

// Into buffers as large as the persistent ring's, so that the bytes go to memory as far
// from the cache as the ring's: what the ring adds beyond where its bytes must go.
void BM_RawBufferSubDataAcrossTheRingsSize(benchmark::State& state)
{
    RawUpload(state, kRingSegments * kMappedVertexes, kRingSegments * kMappedIndexes);
}
BENCHMARK(BM_RawBufferSubDataAcrossTheRingsSize);

// Into buffers of the mapped capacities, which the map-and-orphan path writes through.
void BM_RawBufferSubDataAcrossTheMappedSize(benchmark::State& state)
{
    RawUpload(state, kMappedVertexes, kMappedIndexes);
}
BENCHMARK(BM_RawBufferSubDataAcrossTheMappedSize);

// The same, orphaning each buffer where the map-and-orphan path does: what that path must pay
// for new storage whatever it does with the mapping. Software drivers clear new storage.
void BM_RawBufferSubDataAcrossTheMappedSizeOrphaned(benchmark::State& state)
{
    RawUpload(state, kMappedVertexes, kMappedIndexes, true);
}
BENCHMARK(BM_RawBufferSubDataAcrossTheMappedSizeOrphaned);

} // namespace
