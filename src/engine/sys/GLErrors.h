#pragma once

#include "engine/sys/GLimp.h"

// Reads and reports every queued GL error when r_checkGLErrors is above 0; file and line
// name the caller. Only while no render thread runs: the context must be current here.
void GL_CheckErrors(const char* file, int line);

// The check after a stage of GL work: skipped while a render thread holds the context.
#define GL_CHECK_ERRORS()                                                                                              \
    do {                                                                                                               \
        if (!GLimp_Config().smpActive)                                                                                 \
            GL_CheckErrors(__FILE__, __LINE__);                                                                        \
    } while (0)
