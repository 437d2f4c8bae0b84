#pragma once

#include <cstdint>

// The window calls of the frame's end, which tests record or make fail.
namespace Renderer::detail {

struct FrameWindowCalls {
    void (*setSwapInterval)(int32_t interval);
    bool (*isFullscreen)();
    bool (*switchFullscreen)(bool fullscreen);
    void (*setBordered)(bool bordered);

    FrameWindowCalls();
};

FrameWindowCalls& WindowCalls();

} // namespace Renderer::detail
