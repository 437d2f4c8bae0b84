#pragma once

#include "engine/sys/GLimpInit.h"

// The steps of the OpenGL start that its tests record or replace: a mode the driver
// refuses, a video restart, the environment writes, and the counts of a kept-window start.
namespace Renderer::detail {

struct OpenGLStartCalls {
    GLimpResult (*glimpInit)(int mode, bool fullscreen, bool bordered);
    void (*quitVideo)();
    int (*setEnv)(const char* name, const char* value);
    void (*detectVendors)();
    void (*readExtensionList)();
    void (*setDriverTypes)();
    void (*initExtensions)();
    void (*initGPUShaders)();
    void (*shutdownGPUShaders)();
    void (*buildQueuedPrograms)();
    void (*spawnRenderThread)();
    void (*setDefaultState)();

    OpenGLStartCalls();
};

// The calls in use; tests replace entries and restore them with a default OpenGLStartCalls.
OpenGLStartCalls& StartCalls();

} // namespace Renderer::detail
