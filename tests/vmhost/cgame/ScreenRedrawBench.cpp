// A redraw of the test cgame's menu frame in the disconnected state (the draw-screen message
// and the module's consume call over the module channel, the frame, the swap) against the
// bench making the same renderer calls without a module, both to glFinish. The menu's quiet
// form logs no line a frame, which would be a third message. Needs a display (run under
// tools/with-xvfb.sh) and the test modules.
#include <GL/glew.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/HomePath.h"
#include "engine/renderer/RendererExports.h"
#include "tests/vmhost/game/CGame.h"

namespace {

// The client disconnected, its renderer and the test cgame's menu started once for both.
bool Started(benchmark::State& state)
{
    static const bool started = [] {
        const std::filesystem::path home = std::filesystem::temp_directory_path() / "vexmor-redraw-bench";
        std::filesystem::create_directories(home);
        FS::homePath = home.string();
        FS::libPath = VEXMOR_MODULE_DIR;
        Hunk_Init(64);
        Cvar::SetValue("vm.cgame.type", "3");
        Cvar::SetValue("test.cgame.scenario", "cgame-menu-quiet");
        Client::Static() = {};
        Client::Static().state = Client::ConnState::Disconnected;
        screenInitialized = true;
        Cvar_Get("cl_running", "0", Cvar::ReadOnly);
        Cvar::SetValueForce("cl_running", "1");
        CL_StartRenderer();
        // Stopped before the globals they use are destroyed: the module's services close its
        // files through the file system's logger, gone by the time the cgame's own destructor runs.
        std::atexit([] {
            CL_ShutdownCGameVM();
            CL_ShutdownRenderer(true);
        });
        return CL_RendererStarted() && cgvm.IsActive();
    }();
    if (!started)
        state.SkipWithError("no display or no cgame: run under tools/with-xvfb.sh");
    return started;
}

void BM_RedrawOfTheCGameMenu(benchmark::State& state)
{
    if (!Started(state))
        return;
    for (auto _ : state) {
        SCR_RedrawScreen();
        glFinish();
    }
}
BENCHMARK(BM_RedrawOfTheCGameMenu)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the test cgame's menu asks of the renderer, called directly.
void BM_TheMenusRendererCallsWithoutAModule(benchmark::State& state)
{
    if (!Started(state))
        return;
    const refexport_t& re = CL_Renderer();
    const std::string text = TestModule::CGame::kMenuText;
    for (auto _ : state) {
        re.BeginFrame();
        re.ClearScene();
        const float white[4] = {1, 1, 1, 1};
        re.SetColor(white);
        for (size_t i = 0; i < text.size(); i++) {
            const float s = static_cast<float>(text[i] % 16) / 16.0f;
            const float t = static_cast<float>(text[i] / 16) / 16.0f;
            re.DrawStretchPic(10.0f + 16.0f * static_cast<float>(i), 10.0f, 16.0f, 16.0f, s, t, s + 0.0625f, t + 0.0625f, 0);
        }
        re.DrawRotatedPic(100.0f, 100.0f, 64.0f, 64.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0, 30.0f);
        const float clip[4] = {0.0f, 0.0f, 36.0f, 56.0f};
        re.SetClipRegion(clip);
        re.DrawStretchPic(20.0f, 40.0f, 32.0f, 32.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0);
        re.SetClipRegion(nullptr);
        re.ScissorSet(0, 0, 200, 100);
        re.ScissorEnable(false);
        re.EndFrame(nullptr, nullptr);
        glFinish();
    }
}
BENCHMARK(BM_TheMenusRendererCallsWithoutAModule)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
