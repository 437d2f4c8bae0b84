#pragma once

#include <GL/glew.h>

// The GL and GLEW calls of the context start and of the capability checks that a test must
// be able to feed: a driver that hands out a broken context, GLEW refusing to start, an
// error code GL does not define, and the extension lists, limits and texts of drivers that
// exist here only as strings. Entry points that GLEW loads are called through small
// lambdas, so that each call reads GLEW's pointer of the moment.
namespace GLimp::detail {

struct GLCalls {
    const GLubyte* (*getString)(GLenum) = glGetString;
    GLenum (*getError)() = glGetError;
    GLenum (*glewInit)() = ::glewInit;
    void (*getIntegerv)(GLenum, GLint*) = glGetIntegerv;
    void (*getFloatv)(GLenum, GLfloat*) = glGetFloatv;
    const GLubyte* (*getStringi)(GLenum, GLuint) = [](GLenum name, GLuint index) { return glGetStringi(name, index); };
    void (*getInternalformati64v)(GLenum, GLenum, GLenum, GLsizei, GLint64*) =
        [](GLenum target, GLenum format, GLenum name, GLsizei count, GLint64* values) {
            glGetInternalformati64v(target, format, name, count, values);
        };
    void (*getProgramivARB)(GLenum, GLenum, GLint*) = [](GLenum target, GLenum name, GLint* value) {
        glGetProgramivARB(target, name, value);
    };
    void (*debugMessageCallback)(GLDEBUGPROC, const void*) = [](GLDEBUGPROC callback, const void* user) {
        glDebugMessageCallbackARB(callback, user);
    };
    void (*enable)(GLenum) = glEnable;
    void (*provokingVertex)(GLenum) = [](GLenum mode) { glProvokingVertex(mode); };
};

// The calls in use; tests replace entries and restore them with a default GLCalls.
GLCalls& GL();

} // namespace GLimp::detail
