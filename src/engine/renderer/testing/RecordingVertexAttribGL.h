#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/renderer/testing/SwappedEntryPoint.h"

// Points GLEW's vertex-array entry points, glBindBuffer and the debug marker insert at
// recorders while it lives, so a test sees the attribute calls in order, the markers among
// them, without a driver. One at a time.
class RecordingVertexAttribGL {
public:
    RecordingVertexAttribGL() { Calls().clear(); }

    // "glVertexAttribPointer index size type normalised stride offset", "glEnableVertexAttribArray
    // index", ..., and "marker text" for each debug marker.
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }

private:
    SwappedEntryPoint<PFNGLVERTEXATTRIBPOINTERPROC> vertexAttribPointer {__glewVertexAttribPointer,
        [](GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer) {
            std::ostringstream line;
            line << "glVertexAttribPointer " << index << ' ' << size << ' ' << type << ' '
                 << static_cast<int>(normalized) << ' ' << stride << ' ' << reinterpret_cast<uintptr_t>(pointer);
            Calls().push_back(line.str());
        }};
    SwappedEntryPoint<PFNGLENABLEVERTEXATTRIBARRAYPROC> enableArray {__glewEnableVertexAttribArray,
        [](GLuint index) { Calls().push_back("glEnableVertexAttribArray " + std::to_string(index)); }};
    SwappedEntryPoint<PFNGLDISABLEVERTEXATTRIBARRAYPROC> disableArray {__glewDisableVertexAttribArray,
        [](GLuint index) { Calls().push_back("glDisableVertexAttribArray " + std::to_string(index)); }};
    SwappedEntryPoint<PFNGLBINDBUFFERPROC> bindBuffer {__glewBindBuffer, [](GLenum target, GLuint buffer) {
        Calls().push_back("glBindBuffer " + std::to_string(target) + ' ' + std::to_string(buffer));
    }};
    SwappedEntryPoint<PFNGLDEBUGMESSAGEINSERTARBPROC> debugInsert {__glewDebugMessageInsertARB,
        [](GLenum, GLenum, GLuint, GLenum, GLsizei length, const GLchar* text) {
            Calls().push_back("marker " + std::string(text, static_cast<size_t>(length)));
        }};
};
