#pragma once

#include <GL/glew.h>

// The GL and GLEW calls of the context start that a test must be able to feed: a driver that
// hands out a broken context, GLEW refusing to start, an error code GL does not define.
namespace GLimp::detail {

struct GLCalls {
    const GLubyte* (*getString)(GLenum) = glGetString;
    GLenum (*getError)() = glGetError;
    GLenum (*glewInit)() = ::glewInit;
};

// The calls in use; tests replace entries and restore them with a default GLCalls.
GLCalls& GL();

} // namespace GLimp::detail
