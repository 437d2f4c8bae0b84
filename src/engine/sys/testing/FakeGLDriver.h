#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <deque>
#include <functional>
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

    // The ten extensions the GPU material system needs, beside what the list holds already.
    void ListMaterialSystemExtensions();

    // From now on until the driver goes, it also stands for the buffer calls on these names
    // (binding, data and storage, mapping, flushing, reading back, the size query), whose
    // stores it keeps in host memory, and for fences, compute dispatches, memory barriers,
    // program binds and indirect-count draws, all logged in calls; buffers of other names
    // and program binds still reach the live context.
    void StandForMaterialCalls(const std::vector<GLuint>& hostBufferNames);
    // From now on until the driver goes, the window's buffer swap does nothing.
    void StandForBufferSwap();
    // The store of a host buffer as the calls left it; empty for a name without one.
    [[nodiscard]] const std::vector<uint8_t>& HostBuffer(GLuint name) const;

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

    // What glClientWaitSync answers, first to last; GL_ALREADY_SIGNALED once they run out.
    std::deque<GLenum> waitAnswers;
    // In order: "program <name>", "dispatch <x> <y> <z>", "barrier 0x<bits>", "fence <n>",
    // "wait <n>", "delete fence <n>", "map <buffer> <offset> <bytes> 0x<access>",
    // "flush <buffer> <offset> <bytes>", "unmap <buffer>", and "draw <mode> <offset>
    // <count offset> <max count> <stride> from <indirect buffer> <parameter buffer>"; fences
    // numbered from 1, offsets in bytes.
    std::vector<std::string> calls;
    // Off, nothing is logged in calls or bindlessCalls: the calls cost as little as no-ops.
    bool logging = true;

    // What the start did to GL.
    std::vector<GLenum> enabled;
    std::vector<GLenum> provokingVertex;
    std::vector<GLDEBUGPROC> debugCallbacks;

    // What the calls reach through to, for names the driver does not keep; public only for
    // the replacements, which are plain functions.
    struct LiveCalls {
        PFNGLBINDBUFFERPROC bindBuffer;
        PFNGLBINDBUFFERBASEPROC bindBufferBase;
        PFNGLBUFFERDATAPROC bufferData;
        PFNGLBUFFERSTORAGEPROC bufferStorage;
        PFNGLMAPBUFFERRANGEPROC mapBufferRange;
        PFNGLFLUSHMAPPEDBUFFERRANGEPROC flushMappedBufferRange;
        PFNGLUNMAPBUFFERPROC unmapBuffer;
        PFNGLGETBUFFERSUBDATAPROC getBufferSubData;
        PFNGLGETBUFFERPARAMETERIVPROC getBufferParameteriv;
        PFNGLUSEPROGRAMPROC useProgram;
    } live {};
    struct HostStore {
        std::vector<uint8_t> bytes;
        bool mapped = false;
    };
    std::map<GLuint, HostStore> hostBuffers;
    // The name bound to each buffer target.
    std::map<GLenum, GLuint> boundBuffers;
    uintptr_t fencesGiven = 0;
    uint32_t handlesGiven = 0;

private:
    // Points a GLEW entry at a replacement; the destructor puts every one back, last first.
    template <typename Pointer>
    void Swap(Pointer& entry, Pointer replacement)
    {
        Pointer previous = entry;
        m_restore.push_back([&entry, previous] { entry = previous; });
        entry = replacement;
    }
    std::vector<std::function<void()>> m_restore;
    bool m_bindless = false;
};
