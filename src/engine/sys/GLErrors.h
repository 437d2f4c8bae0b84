#pragma once

// Reads and reports every queued GL error when r_checkGLErrors is above 0; file and line
// name the caller. Only while no render thread runs: the context must be current here.
void GL_CheckErrors(const char* file, int line);
