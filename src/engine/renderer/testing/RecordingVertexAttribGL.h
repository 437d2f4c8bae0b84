#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Points GLEW's vertex-array entry points, glBindBuffer and the debug marker insert at
// recorders while it lives, so a test sees the attribute calls in order, the markers among
// them, without a driver. One at a time; the destructor puts the real entry points back.
class RecordingVertexAttribGL {
public:
    RecordingVertexAttribGL()
        : vertexAttribPointer(__glewVertexAttribPointer)
        , enableArray(__glewEnableVertexAttribArray)
        , disableArray(__glewDisableVertexAttribArray)
        , bindBuffer(__glewBindBuffer)
        , debugInsert(__glewDebugMessageInsertARB)
    {
        Calls().clear();
        __glewVertexAttribPointer
            = [](GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer) {
                  std::ostringstream line;
                  line << "glVertexAttribPointer " << index << ' ' << size << ' ' << type << ' '
                       << static_cast<int>(normalized) << ' ' << stride << ' ' << reinterpret_cast<uintptr_t>(pointer);
                  Calls().push_back(line.str());
              };
        __glewEnableVertexAttribArray
            = [](GLuint index) { Calls().push_back("glEnableVertexAttribArray " + std::to_string(index)); };
        __glewDisableVertexAttribArray
            = [](GLuint index) { Calls().push_back("glDisableVertexAttribArray " + std::to_string(index)); };
        __glewBindBuffer = [](GLenum target, GLuint buffer) {
            Calls().push_back("glBindBuffer " + std::to_string(target) + ' ' + std::to_string(buffer));
        };
        __glewDebugMessageInsertARB = [](GLenum, GLenum, GLuint, GLenum, GLsizei length, const GLchar* text) {
            Calls().push_back("marker " + std::string(text, static_cast<size_t>(length)));
        };
    }

    ~RecordingVertexAttribGL()
    {
        __glewVertexAttribPointer = vertexAttribPointer;
        __glewEnableVertexAttribArray = enableArray;
        __glewDisableVertexAttribArray = disableArray;
        __glewBindBuffer = bindBuffer;
        __glewDebugMessageInsertARB = debugInsert;
    }

    RecordingVertexAttribGL(const RecordingVertexAttribGL&) = delete;
    RecordingVertexAttribGL& operator=(const RecordingVertexAttribGL&) = delete;

    // "glVertexAttribPointer index size type normalised stride offset", "glEnableVertexAttribArray
    // index", ..., and "marker text" for each debug marker.
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }

private:
    PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableArray;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC disableArray;
    PFNGLBINDBUFFERPROC bindBuffer;
    PFNGLDEBUGMESSAGEINSERTARBPROC debugInsert;
};
