#pragma once

#include <SDL.h>

#include "engine/core/log/Log.h"

// The SDL calls of the window that a test must be able to refuse or feed: the video start,
// window and context creation, the full-screen switch, the swap interval, the buffer swap,
// minimising and the display modes. Everything else calls SDL directly.
namespace GLimp::detail {

struct SdlCalls {
    int (*init)(Uint32) = SDL_Init;
    const char* (*getCurrentVideoDriver)() = SDL_GetCurrentVideoDriver;
    int (*getNumVideoDisplays)() = SDL_GetNumVideoDisplays;
    SDL_GLContext (*glCreateContext)(SDL_Window*) = SDL_GL_CreateContext;
    int (*glSetAttribute)(SDL_GLattr, int) = SDL_GL_SetAttribute;
    SDL_Window* (*createWindow)(const char*, int, int, int, int, Uint32) = SDL_CreateWindow;
    int (*setWindowFullscreen)(SDL_Window*, Uint32) = SDL_SetWindowFullscreen;
    int (*glSetSwapInterval)(int) = SDL_GL_SetSwapInterval;
    void (*glSwapWindow)(SDL_Window*) = SDL_GL_SwapWindow;
    void (*minimizeWindow)(SDL_Window*) = SDL_MinimizeWindow;
    int (*getWindowDisplayIndex)(SDL_Window*) = SDL_GetWindowDisplayIndex;
    int (*getWindowDisplayMode)(SDL_Window*, SDL_DisplayMode*) = SDL_GetWindowDisplayMode;
    int (*getNumDisplayModes)(int) = SDL_GetNumDisplayModes;
    int (*getDisplayMode)(int, int, SDL_DisplayMode*) = SDL_GetDisplayMode;
};

// The calls in use; tests replace entries and restore them with a default SdlCalls.
SdlCalls& Sdl();

// The logger of the window and context messages.
const Log::Logger& GLConfigLogger();

// Lets SDL's video start only with drivers that show a window (unless SDL_VIDEODRIVER names
// another): without a display SDL would fall back to window-less ones and run unseen.
void PreferDisplayDrivers();

// The window's GL context, when one was made for it; GLimp_DestroyWindow deletes it.
SDL_GLContext& GLContext();

} // namespace GLimp::detail
