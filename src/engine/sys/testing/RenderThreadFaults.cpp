/*
 * Replaces entries of the table behind GLimp::detail::ThreadCalls() with lambdas that either fail
 * at the chosen step or forward to SDL and count. The lambdas capture nothing and work on the
 * file-level variables, so a second live object would overwrite the first one's step and counts.
 */
#include "engine/sys/testing/RenderThreadFaults.h"

#include "engine/sys/detail/RenderThreadCalls.h"

namespace {

RenderThreadStep refusedStep = RenderThreadStep::Mutex;
int conditions = 0;
int created = 0;
int destroyed = 0;

template <typename T>
T* Refused()
{
    SDL_SetError("refused by the test");
    return nullptr;
}

} // namespace

RenderThreadFaults::RenderThreadFaults(RenderThreadStep refused)
{
    // Reset before the new calls go in, since the counts outlive each object.
    refusedStep = refused;
    conditions = 0;
    created = 0;
    destroyed = 0;
    auto& calls = GLimp::detail::ThreadCalls();
    calls.createMutex = []() -> SDL_mutex* {
        if (refusedStep == RenderThreadStep::Mutex)
            return Refused<SDL_mutex>();
        ++created;
        return SDL_CreateMutex();
    };
    calls.createCond = []() -> SDL_cond* {
        // Counted even when refused, because the call's turn tells the two conditions apart: the
        // first is CommandsEvent, the second CompletedEvent. With CompletedEvent refused, the
        // first call passes and the second returns null.
        ++conditions;
        if ((conditions == 1 && refusedStep == RenderThreadStep::CommandsEvent)
            || (conditions == 2 && refusedStep == RenderThreadStep::CompletedEvent))
            return Refused<SDL_cond>();
        ++created;
        return SDL_CreateCond();
    };
    calls.createThread = [](SDL_ThreadFunction function, const char* name, void* data) -> SDL_Thread* {
        if (refusedStep == RenderThreadStep::Thread)
            return Refused<SDL_Thread>();
        // Threads stay out of the created count, which can then be compared with the mutexes and
        // conditions destroyed.
        return SDL_CreateThread(function, name, data);
    };
    calls.destroyMutex = [](SDL_mutex* mutex) {
        ++destroyed;
        SDL_DestroyMutex(mutex);
    };
    calls.destroyCond = [](SDL_cond* cond) {
        ++destroyed;
        SDL_DestroyCond(cond);
    };
}

RenderThreadFaults::~RenderThreadFaults()
{
    GLimp::detail::ThreadCalls() = {};
}

int RenderThreadFaults::Created() const
{
    return created;
}

int RenderThreadFaults::Destroyed() const
{
    return destroyed;
}
