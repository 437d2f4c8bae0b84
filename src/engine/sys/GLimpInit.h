#pragma once

#include <cstdint>
#include <string_view>

#include "engine/sys/GLimp.h"

enum class GLimpResult : int32_t {
    Ok = 0,
    // The environment changed for a driver workaround: restart SDL video and call again.
    Restart = 1,
    FullscreenUnavailable = 2,
    InvalidMode = 3,
    NoOpenGL = 4,
    OpenGLTooOld = 5,
};

// Starts SDL's video when needed and opens the window sized from the mode (-2 the desktop,
// -1 r_customwidth × r_customheight, 0 to 19 the mode table) with the best context the
// driver offers, as the forcing settings shape it; shows it cleared. A missing video
// subsystem or display, no OpenGL or one older than 2.1 is fatal.
[[nodiscard]] GLimpResult GLimp_Init(int mode, bool fullscreen, bool bordered);
// The first call validates the candidate contexts in hidden windows; what it found holds for
// the rest of the process. Every failure leaves no window and no context.
[[nodiscard]] GLimpResult GLimp_SetMode(int mode, bool fullscreen, bool bordered);

// Replaces the current GL context with a new one for the current window.
[[nodiscard]] bool GLimp_CreateValidContext(const GLContextDescription& context);
// label is "custom" or "preferred".
[[nodiscard]] bool GLimp_CreateWindowAndContext(
    bool fullscreen, bool bordered, std::string_view label, const GLContextDescription& context);
