#pragma once

#include <GL/glew.h>

// The GL 1.x entry points of the state cache and of the back end's frame commands. They are
// the library's own symbols, not GLEW pointers a test could swap, so they are reached
// through this table, which tests point at recorders and put back with a default
// GLStateCalls.
namespace Renderer::detail {

struct GLStateCalls {
    void (*enable)(GLenum capability);
    void (*disable)(GLenum capability);
    void (*blendFunc)(GLenum source, GLenum destination);
    void (*depthFunc)(GLenum function);
    void (*depthMask)(GLboolean on);
    void (*colorMask)(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
    void (*polygonMode)(GLenum face, GLenum mode);
    void (*polygonOffset)(GLfloat factor, GLfloat units);
    void (*cullFace)(GLenum face);
    void (*frontFace)(GLenum face);
    void (*viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
    void (*scissor)(GLint x, GLint y, GLsizei width, GLsizei height);
    void (*clearColor)(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
    void (*clearDepth)(GLdouble depth);
    void (*clearStencil)(GLint stencil);
    void (*drawBuffer)(GLenum buffer);
    void (*clear)(GLbitfield buffers);
    void (*depthRange)(GLclampd nearValue, GLclampd farValue);
    void (*finish)();

    GLStateCalls();
};

GLStateCalls& StateCalls();

} // namespace Renderer::detail
