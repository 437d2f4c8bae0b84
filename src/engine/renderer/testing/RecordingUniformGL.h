#pragma once

#include <GL/glew.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/renderer/testing/SwappedEntryPoint.h"

// Points GLEW's uniform entry points (and the debug marker insert) at recorders while it
// lives, so a test sees each call the setters make without a driver. One at a time; the
// real entry points come back when it goes.
class RecordingUniformGL {
public:
    RecordingUniformGL()
    {
        Calls().clear();
        Comments().clear();
    }

    // Each call as "name location arguments..." (arrays: the count, the transpose flag and
    // their first float), numbers as a stream writes them.
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    static std::vector<std::string>& Comments()
    {
        static std::vector<std::string> comments;
        return comments;
    }

private:
    static void Record(const char* name, GLint location, std::initializer_list<double> arguments)
    {
        std::ostringstream line;
        line << name << ' ' << location;
        for (double argument : arguments)
            line << ' ' << argument;
        Calls().push_back(line.str());
    }

    SwappedEntryPoint<PFNGLUNIFORM1IPROC> uniform1i {
        __glewUniform1i, [](GLint l, GLint v) { Record("glUniform1i", l, {static_cast<double>(v)}); }};
    SwappedEntryPoint<PFNGLUNIFORM1UIPROC> uniform1ui {
        __glewUniform1ui, [](GLint l, GLuint v) { Record("glUniform1ui", l, {static_cast<double>(v)}); }};
    SwappedEntryPoint<PFNGLUNIFORM1FPROC> uniform1f {
        __glewUniform1f, [](GLint l, GLfloat v) { Record("glUniform1f", l, {v}); }};
    SwappedEntryPoint<PFNGLUNIFORM2FPROC> uniform2f {
        __glewUniform2f, [](GLint l, GLfloat a, GLfloat b) { Record("glUniform2f", l, {a, b}); }};
    SwappedEntryPoint<PFNGLUNIFORM3FPROC> uniform3f {
        __glewUniform3f, [](GLint l, GLfloat a, GLfloat b, GLfloat c) { Record("glUniform3f", l, {a, b, c}); }};
    SwappedEntryPoint<PFNGLUNIFORM4FPROC> uniform4f {__glewUniform4f,
        [](GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d) { Record("glUniform4f", l, {a, b, c, d}); }};
    SwappedEntryPoint<PFNGLUNIFORM4FVPROC> uniform4fv {__glewUniform4fv,
        [](GLint l, GLsizei count, const GLfloat* v) { Record("glUniform4fv", l, {static_cast<double>(count), v[0]}); }};
    SwappedEntryPoint<PFNGLUNIFORMMATRIX4FVPROC> uniformMatrix4fv {
        __glewUniformMatrix4fv, [](GLint l, GLsizei count, GLboolean transpose, const GLfloat* v) {
            Record("glUniformMatrix4fv", l, {static_cast<double>(count), static_cast<double>(transpose), v[0]});
        }};
    SwappedEntryPoint<PFNGLUNIFORMHANDLEUI64ARBPROC> uniformHandle {__glewUniformHandleui64ARB,
        [](GLint l, GLuint64 handle) { Record("glUniformHandleui64ARB", l, {static_cast<double>(handle)}); }};
    SwappedEntryPoint<PFNGLDEBUGMESSAGEINSERTARBPROC> debugInsert {__glewDebugMessageInsertARB,
        [](GLenum, GLenum, GLuint, GLenum, GLsizei length, const GLchar* text) {
            Comments().emplace_back(text, static_cast<size_t>(length));
        }};
};
