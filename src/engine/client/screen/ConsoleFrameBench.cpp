// A full frame of the open console at 1280 × 1024 with unifont at 16 points: con_height 100,
// every row a line of 136 characters (the drawing's renderer calls, the frame's end and
// glFinish), against bare GL drawing the same quads, built on the CPU, from one texture in
// one draw call. Needs a display (run under tools/with-xvfb.sh, whose screen is 1280 × 1024)
// and the built base package beside the benchmark executable.
#include <GL/glew.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/screen/ConsoleDrawing.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/ScreenText.h"
#include "engine/client/testing/BuiltBasePackage.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/testing/BareGLQuads.h"

namespace {

using Renderer::Test::BareGLQuads;
using Renderer::Test::BareQuad;

struct LiveConsole {
    refexport_t recording;
    std::vector<BareQuad> quads;
    bool started = false;
};

// The pictures of the console frame in the order drawn, through the running renderer.
std::vector<BareQuad>* recorded = nullptr;

void RecordAndDraw(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t shader)
{
    recorded->push_back({x, y, w, h, s1, t1, s2, t2});
    CL_Renderer().DrawStretchPic(x, y, w, h, s1, t1, s2, t2, shader);
}

LiveConsole* Live()
{
    static std::unique_ptr<LiveConsole> live = [] {
        auto state = std::make_unique<LiveConsole>();
        Hunk_Init(64);
        Cvar_Get("cl_running", "0", Cvar::ReadOnly);
        Cvar::SetValueForce("cl_running", "1");
        const std::string build = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
        if (!ClientTest::LoadBuiltBasePackage(build))
            return state;
        Cvar_Get("cl_consoleFontScaling", "0", Cvar::LegacyLatch);
        Cvar_Get("cl_consoleFontSize", "16", Cvar::LegacyLatch);
        CL_StartRenderer();
        if (!CL_RendererStarted() || CL_DrawResources().useLegacyConsoleFont)
            return state;

        Con_Init();
        Cvar_Set("con_height", "100");
        Client::ConsoleHost().videoWidth = [] { return CL_GLConfig().vidWidth; };
        Client::ConsoleHost().wideCharWidth = [] { return SCR_ConsoleFontCharWidth(CL_ScreenTarget(), 'W'); };
        // The width in characters follows the margins of the laid-out console.
        Con_UpdateConsoleState(CL_ScreenTarget());
        if (!Con_CheckResize() || con.textWidthInChars != 136)
            return state;
        // Every row full, in letters, digits and signs that all draw: a line wraps before
        // its last column, which the cursor of a continued line may take.
        for (int line = 0; line < 200; ++line) {
            std::string text;
            for (int i = 0; i < 135; ++i)
                text += static_cast<char>('!' + (line + i) % 94);
            Con_AddWrappedLine(text);
        }
        con.isOpened = true;
        con.currentAnimationFraction = 1;
        // Scrolled to the bottom, as the scroll animation would have it.
        con.bottomDisplayedLine = static_cast<int32_t>(con.lines.size()) - 1;
        con.scrollLineIndex = static_cast<float>(con.bottomDisplayedLine);

        state->recording = CL_Renderer();
        state->recording.DrawStretchPic = &RecordAndDraw;
        recorded = &state->quads;
        const ScreenTarget target = CL_ScreenTarget();
        CL_Renderer().BeginFrame();
        Con_DrawConsole({state->recording, target.resources, target.width, target.height});
        CL_Renderer().EndFrame(nullptr, nullptr);
        recorded = nullptr;
        state->started = true;
        return state;
    }();
    return live->started ? live.get() : nullptr;
}

bool Started(benchmark::State& state)
{
    if (Live())
        return true;
    state.SkipWithError("no display or no base package: run under tools/with-xvfb.sh from the build folder");
    return false;
}

void BM_FullConsoleFrame(benchmark::State& state)
{
    if (!Started(state))
        return;
    const refexport_t& re = CL_Renderer();
    for (auto _ : state) {
        re.BeginFrame();
        Con_DrawConsole(CL_ScreenTarget());
        re.EndFrame(nullptr, nullptr);
        glFinish();
    }
    state.counters["pictures"] = static_cast<double>(Live()->quads.size());
}
BENCHMARK(BM_FullConsoleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGLConsoleQuadsInOneDraw(benchmark::State& state)
{
    if (!Started(state))
        return;
    BareGLQuads bare(Live()->quads);
    for (auto _ : state)
        bare.Frame(BareGLQuads::Textures::One);
    state.counters["pictures"] = static_cast<double>(Live()->quads.size());
}
BENCHMARK(BM_BareGLConsoleQuadsInOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
