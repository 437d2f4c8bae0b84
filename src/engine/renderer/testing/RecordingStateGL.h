/*
 * Turns the GL calls made through the StateCalls table into lines of text. The constructor empties
 * the log and fills the table with lambdas, each of which appends one line to the vector that
 * Calls returns; Record and Name spell out enums, Numbers joins integers. The log is static, so it
 * can still be read after the recorder is gone, until the next one is made and clears it.
 */
#pragma once

#include <GL/glew.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/renderer/gl/detail/GLStateCalls.h"

// Points the state cache's GL entry points at recorders while it lives, so a test sees the
// calls in order ("glEnable GL_BLEND", "glBlendFunc GL_SRC_ALPHA GL_ONE", "glViewport 0 0 64
// 48", ...) without a driver; the real ones come back when it goes. One at a time.
class RecordingStateGL {
public:
    // The lambdas capture nothing and reach the log through static members, so they hold no
    // pointer to this object.
    RecordingStateGL()
    {
        Calls().clear();
        using Renderer::detail::StateCalls;
        StateCalls().enable = [](GLenum capability) { Record("glEnable", {capability}); };
        StateCalls().disable = [](GLenum capability) { Record("glDisable", {capability}); };
        StateCalls().blendFunc = [](GLenum source, GLenum destination) {
            Record("glBlendFunc", {source, destination});
        };
        StateCalls().depthFunc = [](GLenum function) { Record("glDepthFunc", {function}); };
        // Any nonzero mask is logged as 1.
        StateCalls().depthMask = [](GLboolean on) { Calls().push_back(std::string("glDepthMask ") + (on ? "1" : "0")); };
        StateCalls().colorMask = [](GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
            // std::to_string promotes a GLboolean to int, so the channels come out as digits, not
            // as characters: "glColorMask 1 1 1 0".
            Calls().push_back("glColorMask " + std::to_string(red) + ' ' + std::to_string(green) + ' '
                + std::to_string(blue) + ' ' + std::to_string(alpha));
        };
        StateCalls().polygonMode = [](GLenum face, GLenum mode) { Record("glPolygonMode", {face, mode}); };
        StateCalls().polygonOffset = [](GLfloat factor, GLfloat units) {
            // std::to_string writes six decimals, so an offset of -1, -2 is logged as
            // "glPolygonOffset -1.000000 -2.000000".
            Calls().push_back("glPolygonOffset " + std::to_string(factor) + ' ' + std::to_string(units));
        };
        StateCalls().cullFace = [](GLenum face) { Record("glCullFace", {face}); };
        StateCalls().frontFace = [](GLenum face) { Record("glFrontFace", {face}); };
        StateCalls().viewport = [](GLint x, GLint y, GLsizei width, GLsizei height) {
            Calls().push_back("glViewport " + Numbers(x, y, width, height));
        };
        StateCalls().scissor = [](GLint x, GLint y, GLsizei width, GLsizei height) {
            Calls().push_back("glScissor " + Numbers(x, y, width, height));
        };
        // For the three clear values only the call is logged; a test sees when one was set, but
        // not to what.
        StateCalls().clearColor = [](GLfloat, GLfloat, GLfloat, GLfloat) { Calls().push_back("glClearColor"); };
        StateCalls().clearDepth = [](GLdouble) { Calls().push_back("glClearDepth"); };
        StateCalls().clearStencil = [](GLint) { Calls().push_back("glClearStencil"); };
        StateCalls().drawBuffer = [](GLenum buffer) { Record("glDrawBuffer", {buffer}); };
        // The mask is logged as one decimal number: colour and depth together, 0x4000 | 0x100,
        // give "glClear 16640".
        StateCalls().clear = [](GLbitfield buffers) { Calls().push_back("glClear " + std::to_string(buffers)); };
        StateCalls().depthRange = [](GLclampd nearValue, GLclampd farValue) {
            char text[64];
            // %g drops trailing zeros, unlike std::to_string: a range of 0 to 1 is logged as
            // "glDepthRange 0 1".
            std::snprintf(text, sizeof(text), "glDepthRange %g %g", nearValue, farValue);
            Calls().push_back(text);
        };
        StateCalls().finish = [] { Calls().push_back("glFinish"); };
    }
    // Assigns a fresh table rather than a saved copy, so entries set by hand before the recorder
    // was made do not return.
    ~RecordingStateGL() { Renderer::detail::StateCalls() = {}; }
    RecordingStateGL(const RecordingStateGL&) = delete;
    RecordingStateGL& operator=(const RecordingStateGL&) = delete;

    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }

    // The enum's name for those the cache passes, else its number.
    static std::string Name(GLenum value)
    {
        struct Named {
            GLenum value;
            const char* name;
        };
        // The lookup goes by value alone, and GL reuses small values: a 0 passed as GL_NONE is
        // logged as "GL_ZERO".
        static constexpr Named names[] = {{GL_BLEND, "GL_BLEND"}, {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
            {GL_CULL_FACE, "GL_CULL_FACE"}, {GL_DEPTH_CLAMP, "GL_DEPTH_CLAMP"}, {GL_ZERO, "GL_ZERO"}, {GL_ONE, "GL_ONE"},
            {GL_SRC_COLOR, "GL_SRC_COLOR"}, {GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
            {GL_SRC_ALPHA, "GL_SRC_ALPHA"}, {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
            {GL_DST_ALPHA, "GL_DST_ALPHA"}, {GL_ONE_MINUS_DST_ALPHA, "GL_ONE_MINUS_DST_ALPHA"},
            {GL_DST_COLOR, "GL_DST_COLOR"}, {GL_ONE_MINUS_DST_COLOR, "GL_ONE_MINUS_DST_COLOR"},
            {GL_SRC_ALPHA_SATURATE, "GL_SRC_ALPHA_SATURATE"}, {GL_LESS, "GL_LESS"}, {GL_EQUAL, "GL_EQUAL"},
            {GL_LEQUAL, "GL_LEQUAL"}, {GL_ALWAYS, "GL_ALWAYS"}, {GL_FRONT, "GL_FRONT"}, {GL_BACK, "GL_BACK"},
            {GL_FRONT_AND_BACK, "GL_FRONT_AND_BACK"}, {GL_CW, "GL_CW"}, {GL_CCW, "GL_CCW"}, {GL_LINE, "GL_LINE"},
            {GL_FILL, "GL_FILL"}};
        for (const Named& named : names) {
            if (named.value == value)
                return named.name;
        }
        // An enum outside the table is logged in decimal, so GL_GREATER (0x0204) appears as "516".
        return std::to_string(value);
    }

private:
    static void Record(const char* call, std::initializer_list<GLenum> values)
    {
        std::string line = call;
        for (GLenum value : values)
            line += ' ' + Name(value);
        Calls().push_back(line);
    }
    static std::string Numbers(int a, int b, int c, int d)
    {
        return std::to_string(a) + ' ' + std::to_string(b) + ' ' + std::to_string(c) + ' ' + std::to_string(d);
    }
};
