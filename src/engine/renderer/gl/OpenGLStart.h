#pragma once

#include <GL/glew.h>

// The renderer's OpenGL start, at every renderer start. Without a window: the window and its
// context (falling back on a 640×480 window), the driver's classes and capabilities, the
// client's input, the GLSL programs and the render thread. With the window kept: the GLSL
// programs again. Both end in the default GL state. False when no window and context could
// be made; SDL's video is stopped then.
[[nodiscard]] bool R_InitOpenGL();

// Puts GL and the state cache into the renderer's default state.
void GL_SetDefaultState();

// The vertex array object a core context keeps bound; 0 in other contexts.
[[nodiscard]] GLuint R_DefaultVertexArray();
// Unbinds and deletes it when there is one.
void R_DeleteDefaultVertexArray();
