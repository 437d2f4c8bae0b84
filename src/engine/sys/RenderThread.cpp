#include "engine/sys/RenderThread.h"

#include <SDL.h>

#include <atomic>
#include <utility>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/sys/ConfigLogger.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/detail/RenderThreadCalls.h"
#include "engine/sys/detail/SdlCalls.h"

// The hand-over: smpMutex guards the pending list and the ready flag. The main thread gives
// the context up, stores a list and raises ready; the render thread takes the list, makes
// the context current, executes it, gives the context up and only then clears the pending
// list and signals that it is idle, so that the main thread never makes the context current
// while the render thread still holds it.
//
//     main:    release ─ [pending = list, ready] ─ ... ─ [wait: pending == null] ─ acquire
//     render:  [wait: ready] ─ acquire ─ execute ─ release ─ [pending = null, signal]

namespace {

struct RenderThreadState {
    SDL_Thread* thread = nullptr;
    // The loop the thread runs: set before the thread is made, cleared when it has ended.
    void (*body)() = nullptr;
    SDL_mutex* smpMutex = nullptr;
    // Signalled by the main thread when a list (or the stop request) is pending.
    SDL_cond* renderCommandsEvent = nullptr;
    // Signalled by the render thread when it is idle again.
    SDL_cond* renderCompletedEvent = nullptr;
    // Under smpMutex. Null while the render thread is idle; a null hand-over means stop.
    const void* pendingList = nullptr;
    // Under smpMutex: from the hand-over until the render thread took the list.
    bool ready = false;
    // Read by the main thread for r_showSmp.
    std::atomic<bool> backEndRunning = false;
    void (*execute)(const void* list) = nullptr;
};

RenderThreadState& State()
{
    static RenderThreadState state;
    return state;
}

void ReleaseContext()
{
    SDL_GL_MakeCurrent(GLimp_Window(), nullptr);
}

void GLimp_RenderThreadLoop()
{
    RenderThreadState& state = State();
    ReleaseContext();
    for (;;) {
        SDL_LockMutex(state.smpMutex);
        // The list is taken as it is: the spawn cleared it before the thread existed, and
        // only the end of a list clears it again, so a hand-over made before this thread
        // first got here is not lost.
        while (!state.ready)
            SDL_CondWait(state.renderCommandsEvent, state.smpMutex);
        const void* list = state.pendingList;
        state.ready = false;
        SDL_UnlockMutex(state.smpMutex);

        GLimp_AcquireContext();
        if (!list)
            return;
        state.backEndRunning = true;
        state.execute(list);
        state.backEndRunning = false;
        ReleaseContext();

        SDL_LockMutex(state.smpMutex);
        state.pendingList = nullptr;
        SDL_CondSignal(state.renderCompletedEvent);
        SDL_UnlockMutex(state.smpMutex);
    }
}

int GLimp_RenderThreadEntry(void*)
{
    GLimp::ConfigLogger().Notice("Render thread starting");
    State().body();
    ReleaseContext();
    GLimp::ConfigLogger().Notice("Render thread terminating");
    return 0;
}

// Logs the failed step with SDL's reason and leaves nothing behind.
void SpawnFailed(const char* format)
{
    GLimp::ConfigLogger().Notice(format, SDL_GetError());
    GLimp_ShutdownRenderThread();
    Log::DefaultLogger().Notice("...failed.");
}

} // namespace

GLimp::detail::RenderThreadCalls& GLimp::detail::ThreadCalls()
{
    static RenderThreadCalls calls;
    return calls;
}

void GLimp_SetRenderBackEnd(void (*execute)(const void* list))
{
    State().execute = execute;
}

void GLimp_SpawnRenderThread()
{
    GLimp_Config().smpActive = false;
    if (Cvar_VariableValue("r_smp") == 0.0f)
        return;

    Log::DefaultLogger().Notice("Trying SMP acceleration...");
    static bool warned = false;
    if (!warned) {
        GLimp::ConfigLogger().Warn("You enable r_smp at your own risk!");
        warned = true;
    }

    RenderThreadState& state = State();
    if (state.thread) {
        GLimp::ConfigLogger().Notice("Already a render thread? Trying to clean it up...");
        GLimp_ShutdownRenderThread();
    }

    const GLimp::detail::RenderThreadCalls& calls = GLimp::detail::ThreadCalls();
    state.smpMutex = calls.createMutex();
    if (!state.smpMutex)
        return SpawnFailed("smpMutex creation failed: %s");
    state.renderCommandsEvent = calls.createCond();
    if (!state.renderCommandsEvent)
        return SpawnFailed("renderCommandsEvent creation failed: %s");
    state.renderCompletedEvent = calls.createCond();
    if (!state.renderCompletedEvent)
        return SpawnFailed("renderCompletedEvent creation failed: %s");

    state.pendingList = nullptr;
    state.ready = false;
    state.body = GLimp_RenderThreadLoop;
    state.thread = calls.createThread(GLimp_RenderThreadEntry, "render thread", nullptr);
    if (!state.thread)
        return SpawnFailed("SDL_CreateThread() returned %s");

    Log::DefaultLogger().Notice("...succeeded.");
    GLimp_Config().smpActive = true;
}

void GLimp_WakeRenderThread(const void* list)
{
    RenderThreadState& state = State();
    ReleaseContext();
    SDL_LockMutex(state.smpMutex);
    state.pendingList = list;
    state.ready = true;
    SDL_CondSignal(state.renderCommandsEvent);
    SDL_UnlockMutex(state.smpMutex);
}

void GLimp_WaitRenderThread()
{
    RenderThreadState& state = State();
    SDL_LockMutex(state.smpMutex);
    while (state.pendingList)
        SDL_CondWait(state.renderCompletedEvent, state.smpMutex);
    SDL_UnlockMutex(state.smpMutex);
}

void GLimp_AcquireContext()
{
    SDL_GLContext context = GLimp::detail::GLContext();
    if (context)
        SDL_GL_MakeCurrent(GLimp_Window(), context);
}

bool GLimp_RenderThreadBusy()
{
    return State().backEndRunning;
}

void GLimp_ShutdownRenderThread()
{
    RenderThreadState& state = State();
    if (state.thread) {
        // A list still running finishes first: the stop request must not replace it.
        GLimp_WaitRenderThread();
        GLimp_WakeRenderThread(nullptr);
        SDL_WaitThread(state.thread, nullptr);
        state.thread = nullptr;
        GLimp_Config().smpActive = false;
        // The thread gave the context up as it ended; GL calls that follow the stop (the
        // rest of a start that found an old thread) are the main thread's again.
        GLimp_AcquireContext();
    }
    const GLimp::detail::RenderThreadCalls& calls = GLimp::detail::ThreadCalls();
    if (state.smpMutex)
        calls.destroyMutex(std::exchange(state.smpMutex, nullptr));
    if (state.renderCommandsEvent)
        calls.destroyCond(std::exchange(state.renderCommandsEvent, nullptr));
    if (state.renderCompletedEvent)
        calls.destroyCond(std::exchange(state.renderCompletedEvent, nullptr));
    state.body = nullptr;
}
