#pragma once

#include <GL/glew.h>

// The driver's debug messages: logs those of the types r_glDebugMode picks at or above
// r_glDebugSeverity, both read at every message. May run on whichever thread issued GL.
void GLAPIENTRY GLimp_DebugCallback(
    GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar* message, const void* user);

// Puts a marker text into the GL command stream for tracing tools, when r_logFile is on and
// the context lists ARB_debug_output.
void GLimp_LogComment(const char* comment);
// The same with a printf format, formatted only when the marker is wanted.
[[gnu::format(printf, 1, 2)]] void GLimp_LogCommentf(const char* format, ...);
// Replaces the reading of r_logFile in GLimp_LogComment: the renderer's back end, which may
// run on the render thread, decides by its own copy of the setting. Null restores the read.
void GLimp_SetLogCommentsOn(bool (*commentsOn)());
