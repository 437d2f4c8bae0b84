#pragma once

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/RendererExports.h"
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

    // Starts with the test imports as given; started stays false without a display.
    void Start(const refimport_t& testImports)
    {
        Hunk_Init(64);
        imports = testImports;
        re = GetRefAPI(REF_API_VERSION, &imports);
        started = re && re->BeginRegistration(&config, &config2);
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

} // namespace Renderer::Test
