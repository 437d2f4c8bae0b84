// 10,000 empty command lists handed to the render thread and waited for, against two
// threads that pass the same GL context back and forth with SDL_GL_MakeCurrent around a
// bare SDL mutex and condition variable. Needs a display (the renderer opens its window).
#include <SDL.h>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kFrames = 10000;

// One renderer with its render thread for the whole run.
bool StartThreadedRenderer()
{
    static Renderer::Test::LiveBenchRenderer live;
    static bool started = [] {
        R_RegisterSettings();
        Cvar_Set("r_smp", "1");
        live.Start(TestImports());
        return live.started && GLimp_Config().smpActive;
    }();
    return started && live.started;
}

void BM_EmptyListsThroughTheRenderThread(benchmark::State& state)
{
    if (!StartThreadedRenderer()) {
        state.SkipWithError("no threaded renderer could start");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i)
            R_IssuePendingRenderCommands();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_EmptyListsThroughTheRenderThread)->Unit(benchmark::kMillisecond);

// The least a hand-over of one context can cost: a flag each way and the two makes.
struct BareHandOver {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    SDL_mutex* mutex = SDL_CreateMutex();
    SDL_cond* cond = SDL_CreateCond();
    bool ready = false;
    bool done = false;
    bool stop = false;
};

int BareThread(void* data)
{
    auto& hand = *static_cast<BareHandOver*>(data);
    for (;;) {
        SDL_LockMutex(hand.mutex);
        while (!hand.ready)
            SDL_CondWait(hand.cond, hand.mutex);
        hand.ready = false;
        bool stop = hand.stop;
        SDL_UnlockMutex(hand.mutex);
        SDL_GL_MakeCurrent(hand.window, hand.context);
        SDL_GL_MakeCurrent(hand.window, nullptr);
        if (stop)
            return 0;
        SDL_LockMutex(hand.mutex);
        hand.done = true;
        SDL_CondSignal(hand.cond);
        SDL_UnlockMutex(hand.mutex);
    }
}

void HandOver(BareHandOver& hand, bool stop)
{
    SDL_GL_MakeCurrent(hand.window, nullptr);
    SDL_LockMutex(hand.mutex);
    hand.ready = true;
    hand.stop = stop;
    SDL_CondSignal(hand.cond);
    SDL_UnlockMutex(hand.mutex);
    if (stop)
        return;
    SDL_LockMutex(hand.mutex);
    while (!hand.done)
        SDL_CondWait(hand.cond, hand.mutex);
    hand.done = false;
    SDL_UnlockMutex(hand.mutex);
    SDL_GL_MakeCurrent(hand.window, hand.context);
}

void BM_BareContextHandOver(benchmark::State& state)
{
    if (!StartThreadedRenderer()) {
        state.SkipWithError("no threaded renderer could start");
        return;
    }
    // The renderer's own thread stays idle, without the context, meanwhile.
    R_SyncRenderThread();
    BareHandOver hand;
    hand.window = GLimp_Window();
    hand.context = SDL_GL_GetCurrentContext();
    SDL_Thread* thread = SDL_CreateThread(BareThread, "bare hand-over", &hand);
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i)
            HandOver(hand, false);
    }
    HandOver(hand, true);
    SDL_WaitThread(thread, nullptr);
    SDL_GL_MakeCurrent(hand.window, hand.context);
    SDL_DestroyCond(hand.cond);
    SDL_DestroyMutex(hand.mutex);
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_BareContextHandOver)->Unit(benchmark::kMillisecond);

} // namespace
