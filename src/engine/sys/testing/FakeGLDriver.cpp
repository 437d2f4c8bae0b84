/*
 * Answers the engine's GL calls from the fields of one FakeGLDriver object and records what the
 * engine does. The replacements are plain functions without captures, so each reaches the object
 * through a file-level pointer that the constructor sets and the destructor clears. The
 * constructor overwrites the shared GLCalls table; the StandFor methods exchange single entries
 * through Swap, which stores how to undo each one. Buffer calls first look up the name bound to
 * their target: a name given by the test works on host bytes, another goes on to the saved live
 * entry.
 */
#include "engine/sys/testing/FakeGLDriver.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/sys/GLimp.h"
#include "engine/sys/detail/GLCalls.h"
#include "engine/sys/detail/SdlCalls.h"

namespace {

// Set exactly while a driver lives; a replacement called outside that time would go through null.
FakeGLDriver* current = nullptr;

// The pointer leads into the string itself, so it holds only until that string is changed or
// destroyed.
const GLubyte* Text(const std::string& text)
{
    return reinterpret_cast<const GLubyte*>(text.c_str());
}

// Held so that the joined text outlives the call.
std::string joinedExtensions;

const GLubyte* GetString(GLenum name)
{
    switch (name) {
    case GL_VENDOR:
        return Text(current->vendor);
    case GL_RENDERER:
        return Text(current->renderer);
    case GL_VERSION:
        return Text(current->version);
    case GL_SHADING_LANGUAGE_VERSION:
        return Text(current->glslVersion);
    case GL_EXTENSIONS:
        if (current->noExtensionText)
            return nullptr;
        // Rebuilt on each query, so text returned earlier must not be kept across the next one.
        // Two names "GL_A" and "GL_B" give "GL_A GL_B ", with the space at the end.
        joinedExtensions.clear();
        for (const std::string& extension : current->extensions)
            joinedExtensions += extension + ' ';
        return Text(joinedExtensions);
    default:
        return nullptr;
    }
}

const GLubyte* GetStringi(GLenum name, GLuint index)
{
    // An empty unreadableIndex equals no index. An unreadable name still counts in
    // GL_NUM_EXTENSIONS, so a loop over the list meets a null in the middle.
    if (name != GL_EXTENSIONS || index >= current->extensions.size() || current->unreadableIndex == index)
        return nullptr;
    return Text(current->extensions[index]);
}

void GetIntegerv(GLenum name, GLint* value)
{
    // Taken from the list itself, so that the count agrees with GetStringi; an entry for this name
    // in integers is not looked at.
    if (name == GL_NUM_EXTENSIONS) {
        *value = static_cast<GLint>(current->extensions.size());
        return;
    }
    auto found = current->integers.find(name);
    *value = found == current->integers.end() ? 0 : found->second;
}

} // namespace

FakeGLDriver::FakeGLDriver()
{
    // Two drivers would share the one pointer and the one table, and the first to go would take
    // both from the other.
    assert(!current && "one fake driver at a time");
    current = this;
    // llvmpipe's numbers under Mesa 22.3.6.
    integers = {
        { GL_MAX_VERTEX_UNIFORM_COMPONENTS, 16384 },
        { GL_MAX_VERTEX_ATTRIBS, 16 },
        { GL_MAX_CUBE_MAP_TEXTURE_SIZE, 16384 },
        { GL_MAX_RENDERBUFFER_SIZE, 16384 },
        { GL_MAX_COLOR_ATTACHMENTS, 8 },
        { GL_MAX_DRAW_BUFFERS, 8 },
        { GL_NUM_PROGRAM_BINARY_FORMATS, 1 },
        { GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 96 },
        { GL_MAX_TEXTURE_SIZE, 16384 },
    };
    // Of the table's entries only glewInit is left as it was.
    auto& gl = GLimp::detail::GL();
    gl.getString = GetString;
    gl.getStringi = GetStringi;
    gl.getIntegerv = GetIntegerv;
    // A loop that reads errors until there are none ends at its first call.
    gl.getError = []() -> GLenum { return GL_NO_ERROR; };
    gl.getFloatv = [](GLenum name, GLfloat* value) {
        *value = name == GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT ? current->maxAnisotropy : 0.0f;
    };
    // The arguments are ignored: whatever format or property is asked for, the answer is
    // rgba16Blend.
    gl.getInternalformati64v = [](GLenum, GLenum, GLenum, GLsizei, GLint64* value) { *value = current->rgba16Blend; };
    gl.getProgramivARB = [](GLenum, GLenum name, GLint* value) {
        auto found = current->fragmentProgramLimits.find(name);
        *value = found == current->fragmentProgramLimits.end() ? 0 : found->second;
    };
    gl.debugMessageCallback = [](GLDEBUGPROC callback, const void*) { current->debugCallbacks.push_back(callback); };
    gl.enable = [](GLenum capability) { current->enabled.push_back(capability); };
    gl.provokingVertex = [](GLenum mode) { current->provokingVertex.push_back(mode); };
}

FakeGLDriver::~FakeGLDriver()
{
    // Resets the whole table to its defaults, so entries a test replaced by itself go too.
    GLimp::detail::GL() = {};
    // The order matters when an entry was swapped twice: the later undo puts back the first
    // replacement, and the earlier undo then puts back the real call.
    for (auto restore = m_restore.rbegin(); restore != m_restore.rend(); ++restore)
        (*restore)();
    // Cleared last, when the restored entries no longer lead to functions that use it.
    current = nullptr;
}

namespace {

// The attribute lets the compiler check the values against the format, the second parameter,
// starting from the third.
__attribute__((format(printf, 2, 3))) void Note(std::vector<std::string>& log, const char* format, ...)
{
    if (!current->logging)
        return;
    char line[160];
    va_list values;
    va_start(values, format);
    // A longer line is cut to 159 characters and the terminator.
    std::vsnprintf(line, sizeof(line), format, values);
    va_end(values);
    log.push_back(line);
}

void LogBindless(const char* what, GLuint64 handle)
{
    Note(current->bindlessCalls, "%s 0x%" PRIx64, what, static_cast<uint64_t>(handle));
}

} // namespace

void FakeGLDriver::StandForBindlessCalls()
{
    // A second call would only stack the replacements on themselves.
    if (m_bindless)
        return;
    m_bindless = true;
    // The plus turns the lambda into a plain function pointer; without it Swap could not deduce
    // one Pointer type from both arguments.
    Swap(__glewGetTextureHandleARB, +[](GLuint texture) -> GLuint64 {
        GLuint64 handle = 0;
        // Only handles really given advance the counter. Asking twice for texture 7 on a new
        // driver gives 0x100000007, then 0x200000007; a texture in the set gives 0 and leaves the
        // counter alone.
        if (!current->texturesWithoutHandle.contains(texture))
            handle = (static_cast<GLuint64>(++current->handlesGiven) << 32) | texture;
        Note(current->bindlessCalls, "handle %u = 0x%" PRIx64, texture, static_cast<uint64_t>(handle));
        return handle;
    });
    Swap(__glewMakeTextureHandleResidentARB, +[](GLuint64 handle) { LogBindless("resident", handle); });
    Swap(__glewMakeTextureHandleNonResidentARB, +[](GLuint64 handle) { LogBindless("non-resident", handle); });
    Swap(__glewIsTextureHandleResidentARB, +[](GLuint64 handle) -> GLboolean {
        LogBindless("is resident", handle);
        // Answers come purely from the queue; earlier resident and non-resident calls do not
        // influence them.
        if (current->residentAnswers.empty())
            return GL_TRUE;
        bool answer = current->residentAnswers.front();
        current->residentAnswers.pop_front();
        return answer ? GL_TRUE : GL_FALSE;
    });
}

void FakeGLDriver::ListMaterialSystemExtensions()
{
    for (const char* name : {"GL_ARB_shader_draw_parameters", "GL_ARB_shader_storage_buffer_object",
             "GL_ARB_multi_draw_indirect", "GL_ARB_bindless_texture", "GL_ARB_compute_shader",
             "GL_ARB_shading_language_420pack", "GL_ARB_explicit_uniform_location", "GL_ARB_shader_image_load_store",
             "GL_ARB_indirect_parameters", "GL_ARB_shader_atomic_counters"}) {
        // Names already listed are skipped, so calling this again adds nothing.
        if (std::find(extensions.begin(), extensions.end(), name) == extensions.end())
            extensions.push_back(name);
    }
}

namespace {

// The host store bound to the target, or null when its name reaches the live context.
FakeGLDriver::HostStore* Bound(GLenum target)
{
    // A target not yet bound through the replacements has no entry here and counts as live, which
    // covers bindings made before they were in place.
    auto bound = current->boundBuffers.find(target);
    if (bound == current->boundBuffers.end())
        return nullptr;
    auto found = current->hostBuffers.find(bound->second);
    return found == current->hostBuffers.end() ? nullptr : &found->second;
}

GLuint BoundName(GLenum target)
{
    auto bound = current->boundBuffers.find(target);
    return bound == current->boundBuffers.end() ? 0 : bound->second;
}

// A name the test gave the driver: nothing of it reaches the live context.
bool Hosted(GLuint name)
{
    return current->hostBuffers.contains(name);
}

// Undoes the cast made when the fence was given: the handle is a number in pointer form and must
// not be dereferenced.
unsigned FenceNumber(GLsync sync)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(sync));
}

} // namespace

void FakeGLDriver::StandForMaterialCalls(const std::vector<GLuint>& hostBufferNames)
{
    for (GLuint name : hostBufferNames) {
        // 0 unbinds, which must still reach the live context.
        if (name)
            hostBuffers[name];
    }
    // Must be read before the first Swap below: afterwards the entries hold the replacements, and
    // passing a call on would make it call itself. For the same reason, call this once per driver.
    // The order has to match the fields of LiveCalls.
    live = {__glewBindBuffer, __glewBindBufferBase, __glewBufferData, __glewBufferStorage, __glewMapBufferRange,
        __glewFlushMappedBufferRange, __glewUnmapBuffer, __glewGetBufferSubData, __glewGetBufferParameteriv,
        __glewUseProgram};

    Swap(__glewBindBuffer, +[](GLenum target, GLuint name) {
        // Recorded for live names as well, since Bound and BoundName decide from this map where
        // later calls go.
        current->boundBuffers[target] = name;
        // For a hosted name the live context keeps its former binding on the target. The null
        // check allows binding when GLEW has not loaded the entry.
        if (!Hosted(name) && current->live.bindBuffer)
            current->live.bindBuffer(target, name);
    });
    Swap(__glewBindBufferBase, +[](GLenum target, GLuint index, GLuint name) {
        // Binding a base also binds the generic target, as GL does.
        current->boundBuffers[target] = name;
        // The index is not recorded, so the log and the map cannot tell which base a host buffer
        // was bound to.
        if (!Hosted(name) && current->live.bindBufferBase)
            current->live.bindBufferBase(target, index, name);
    });
    Swap(__glewBufferData, +[](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        HostStore* buffer = Bound(target);
        if (!buffer) {
            current->live.bufferData(target, size, data, usage);
            return;
        }
        // The store starts zeroed when no data is given. Assigning may move the bytes, so a
        // pointer from an earlier mapping must not be used after this.
        buffer->bytes.assign(static_cast<size_t>(size), 0);
        if (data)
            std::memcpy(buffer->bytes.data(), data, buffer->bytes.size());
    });
    Swap(__glewBufferStorage, +[](GLenum target, GLsizeiptr size, const void* data, GLbitfield flags) {
        HostStore* buffer = Bound(target);
        if (!buffer) {
            current->live.bufferStorage(target, size, data, flags);
            return;
        }
        // The flags are not kept, so a later mapping is not checked against them.
        buffer->bytes.assign(static_cast<size_t>(size), 0);
        if (data)
            std::memcpy(buffer->bytes.data(), data, buffer->bytes.size());
    });
    Swap(__glewMapBufferRange, +[](GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) -> void* {
        HostStore* buffer = Bound(target);
        if (!buffer)
            return current->live.mapBufferRange(target, offset, length, access);
        // Logged before the checks, so a refused mapping appears in calls too. With a store of 256
        // bytes, offset 64 and length 192 fit; length 193 ends at 257 and gives null.
        Note(current->calls, "map %u %ld %ld 0x%x", BoundName(target), static_cast<long>(offset),
            static_cast<long>(length), access);
        // A range outside the store, or a second mapping, fails as GL's does.
        if (buffer->mapped || offset < 0 || length <= 0 || static_cast<size_t>(offset + length) > buffer->bytes.size())
            return nullptr;
        buffer->mapped = true;
        // Points straight into the store: what the caller writes shows in HostBuffer at once,
        // without a flush or unmap.
        return buffer->bytes.data() + offset;
    });
    Swap(__glewFlushMappedBufferRange, +[](GLenum target, GLintptr offset, GLsizeiptr length) {
        if (!Bound(target)) {
            current->live.flushMappedBufferRange(target, offset, length);
            return;
        }
        // Only logged, as the written bytes are already in the store; the range is not checked.
        Note(current->calls, "flush %u %ld %ld", BoundName(target), static_cast<long>(offset), static_cast<long>(length));
    });
    Swap(__glewUnmapBuffer, +[](GLenum target) -> GLboolean {
        HostStore* buffer = Bound(target);
        if (!buffer)
            return current->live.unmapBuffer(target);
        Note(current->calls, "unmap %u", BoundName(target));
        // Unmapping a buffer that was not mapped answers GL_FALSE.
        const bool wasMapped = buffer->mapped;
        buffer->mapped = false;
        return wasMapped ? GL_TRUE : GL_FALSE;
    });
    Swap(__glewGetBufferSubData, +[](GLenum target, GLintptr offset, GLsizeiptr size, void* data) {
        HostStore* buffer = Bound(target);
        if (!buffer) {
            current->live.getBufferSubData(target, offset, size, data);
            return;
        }
        // A range outside the store copies nothing and leaves the destination as it was: from 16
        // bytes, offset 8 and size 8 are read, size 9 is not.
        if (offset >= 0 && size >= 0 && static_cast<size_t>(offset + size) <= buffer->bytes.size())
            std::memcpy(data, buffer->bytes.data() + offset, static_cast<size_t>(size));
    });
    Swap(__glewGetBufferParameteriv, +[](GLenum target, GLenum name, GLint* value) {
        HostStore* buffer = Bound(target);
        if (!buffer) {
            current->live.getBufferParameteriv(target, name, value);
            return;
        }
        *value = name == GL_BUFFER_SIZE ? static_cast<GLint>(buffer->bytes.size()) : 0;
    });

    Swap(__glewFenceSync, +[](GLenum, GLbitfield) -> GLsync {
        // Counted up before use, so the first fence is 1 and does not look like the null of a
        // failed glFenceSync.
        const uintptr_t fence = ++current->fencesGiven;
        Note(current->calls, "fence %u", static_cast<unsigned>(fence));
        return reinterpret_cast<GLsync>(fence);
    });
    Swap(__glewClientWaitSync, +[](GLsync sync, GLbitfield, GLuint64) -> GLenum {
        Note(current->calls, "wait %u", FenceNumber(sync));
        // The answers belong to the order of the waits, not to a fence, and the call returns at
        // once whatever the timeout.
        if (current->waitAnswers.empty())
            return GL_ALREADY_SIGNALED;
        const GLenum answer = current->waitAnswers.front();
        current->waitAnswers.pop_front();
        return answer;
    });
    Swap(__glewDeleteSync, +[](GLsync sync) { Note(current->calls, "delete fence %u", FenceNumber(sync)); });

    // Logged and also passed on, so the live context's current program stays in step with the log.
    Swap(__glewUseProgram, +[](GLuint program) {
        Note(current->calls, "program %u", program);
        if (current->live.useProgram)
            current->live.useProgram(program);
    });
    // Goes no further than the log: no shader runs, and the host stores stay unchanged.
    Swap(__glewDispatchCompute, +[](GLuint x, GLuint y, GLuint z) { Note(current->calls, "dispatch %u %u %u", x, y, z); });
    Swap(__glewMemoryBarrier, +[](GLbitfield bits) { Note(current->calls, "barrier 0x%x", bits); });
    // The indirect pointer is an offset into the bound buffer, so it is printed as a number.
    // GL_TRIANGLES from offset 0, count at 16, at most 8 draws, stride 20, buffers 5 and 6 logs
    // "draw 4 0 16 8 20 from 5 6".
    Swap(__glewMultiDrawElementsIndirectCountARB,
        +[](GLenum mode, GLenum, const void* indirect, GLintptr drawCount, GLsizei maxDrawCount, GLsizei stride) {
            Note(current->calls, "draw %u %lu %ld %d %d from %u %u", mode,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(indirect)), static_cast<long>(drawCount),
                maxDrawCount, stride, BoundName(GL_DRAW_INDIRECT_BUFFER), BoundName(GL_PARAMETER_BUFFER_ARB));
        });
}

void FakeGLDriver::StandForBufferSwap()
{
    // This entry lies in the SDL table, which the destructor does not reset as a whole; the undo
    // stored by Swap restores it.
    Swap(GLimp::detail::Sdl().glSwapWindow, +[](SDL_Window*) {});
}

const std::vector<uint8_t>& FakeGLDriver::HostBuffer(GLuint name) const
{
    // Static, so that the reference returned for an unknown name stays valid.
    static const std::vector<uint8_t> none;
    auto found = hostBuffers.find(name);
    return found == hostBuffers.end() ? none : found->second.bytes;
}

void FakeGLDriver::ApplyTexts() const
{
    // Texts too long for their field are cut and still terminated; later changes to the driver's
    // strings need another call.
    glconfig_t& config = GLimp_Config();
    std::snprintf(config.vendorText, sizeof(config.vendorText), "%s", vendor.c_str());
    std::snprintf(config.rendererText, sizeof(config.rendererText), "%s", renderer.c_str());
    std::snprintf(config.versionText, sizeof(config.versionText), "%s", version.c_str());
}
