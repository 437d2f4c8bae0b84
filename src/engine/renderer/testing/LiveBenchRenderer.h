#pragma once

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace Renderer::Test {

// A renderer started once for all the benchmarks of a file, in a window of the display they
// run under (tools/with-xvfb.sh).
struct LiveBenchRenderer {
    refimport_t imports;
    const refexport_t* re = nullptr;
    glconfig_t config {};
    glconfig2_t config2 {};
    bool started = false;

    // Starts with the test imports as given; started stays false without a display. One
    // renderer runs at a time, as in the engine: the one running before (another file's, or
    // this one) is shut down first, as a restart would.
    void Start(const refimport_t& testImports)
    {
        static LiveBenchRenderer* running = nullptr;
        if (running) {
            running->re->Shutdown(true);
            running->started = false;
            running = nullptr;
            Hunk_Clear();
        } else {
            static const bool hunk = (Hunk_Init(256), true);
            (void)hunk;
        }
        imports = testImports;
        re = GetRefAPI(REF_API_VERSION, &imports);
        started = re && re->BeginRegistration(&config, &config2);
        if (started)
            running = this;
    }
};

// For the top of each benchmark: false, with the benchmark marked as failed, without a display.
inline bool LiveBenchReady(benchmark::State& state, const LiveBenchRenderer* live)
{
    if (live && live->started)
        return true;
    state.SkipWithError("no display: run under tools/with-xvfb.sh");
    return false;
}

// After bare GL calls the renderer's caches do not know of: the program bound before them
// again, and the buffers, attribute arrays and unit 0's texture forgotten.
inline void ForgetBareGL(GLint program)
{
    glUseProgram(static_cast<GLuint>(program));
    glDisableVertexAttribArray(1);
    glDisableVertexAttribArray(3);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glState.currentVBO = nullptr;
    glState.currentIBO = nullptr;
    glState.vertexAttribsState = 0;
    glState.vertexAttribPointersSet = 0;
    glState.currenttextures[0] = 0;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(glState.currenttmu));
}

} // namespace Renderer::Test
