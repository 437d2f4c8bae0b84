#pragma once

#include <SDL.h>

// The SDL calls of the render thread's start that a test must be able to refuse, the mutex,
// the two condition variables and the thread, and the two that free what was made.
// Everything else calls SDL directly.
namespace GLimp::detail {

struct RenderThreadCalls {
    SDL_mutex* (*createMutex)() = SDL_CreateMutex;
    SDL_cond* (*createCond)() = SDL_CreateCond;
    SDL_Thread* (*createThread)(SDL_ThreadFunction, const char*, void*) = SDL_CreateThread;
    void (*destroyMutex)(SDL_mutex*) = SDL_DestroyMutex;
    void (*destroyCond)(SDL_cond*) = SDL_DestroyCond;
};

// The calls in use; tests replace entries and restore them with a default RenderThreadCalls.
RenderThreadCalls& ThreadCalls();

} // namespace GLimp::detail
