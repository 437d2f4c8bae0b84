#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A driver that exists only as texts and numbers: while it lives, the capability checks and
// the extension list read it instead of GL, and what they set in GL is recorded. Starts as
// Mesa's llvmpipe in a 4.5 core context; tests change the fields before the start. One at
// a time; the destructor puts the real calls back.
class FakeGLDriver {
public:
    FakeGLDriver();
    ~FakeGLDriver();
    FakeGLDriver(const FakeGLDriver&) = delete;
    FakeGLDriver& operator=(const FakeGLDriver&) = delete;

    // Copies the three texts into glconfig_t, as the context start would.
    void ApplyTexts() const;

    // From now on until the driver goes, it also stands for the bindless texture calls (the
    // handle, make resident, make non-resident and is-resident), which drivers such as
    // llvmpipe lack, and logs them in bindlessCalls; the rest of GL stays the live context's.
    void StandForBindlessCalls();

    std::string vendor = "Mesa/X.org";
    std::string renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    std::string version = "4.5 (Core Profile) Mesa 22.3.6";
    std::string glslVersion = "4.50";
    // As the context lists them, with their "GL_".
    std::vector<std::string> extensions;
    // The index whose name cannot be read.
    std::optional<GLuint> unreadableIndex;
    // GL_EXTENSIONS gives no text.
    bool noExtensionText = false;
    // What glGetIntegerv answers; a name not here reads 0.
    std::map<GLenum, GLint> integers;
    std::map<GLenum, GLint> fragmentProgramLimits;
    GLfloat maxAnisotropy = 16.0f;
    // The answer to the GL_FRAMEBUFFER_BLEND query of GL_RGBA16.
    GLint64 rgba16Blend = GL_FULL_SUPPORT;

    // Each glGetTextureHandleARB gives a new handle: the call's number in the high 32 bits,
    // the texture in the low ones; 0 for these textures.
    std::set<GLuint> texturesWithoutHandle;
    // What glIsTextureHandleResidentARB answers, first to last; yes once they run out.
    std::deque<bool> residentAnswers;
    // "handle <texture> = <handle>", "resident <handle>", "non-resident <handle>" and
    // "is resident <handle>", handles in hexadecimal.
    std::vector<std::string> bindlessCalls;

    // What the start did to GL.
    std::vector<GLenum> enabled;
    std::vector<GLenum> provokingVertex;
    std::vector<GLDEBUGPROC> debugCallbacks;

private:
    // GLEW's pointers as they were, put back by the destructor.
    struct BindlessEntryPoints {
        PFNGLGETTEXTUREHANDLEARBPROC getTextureHandle;
        PFNGLMAKETEXTUREHANDLERESIDENTARBPROC makeResident;
        PFNGLMAKETEXTUREHANDLENONRESIDENTARBPROC makeNonResident;
        PFNGLISTEXTUREHANDLERESIDENTARBPROC isResident;
    };
    std::optional<BindlessEntryPoints> m_realBindless;
    uint32_t m_handlesGiven = 0;
};
