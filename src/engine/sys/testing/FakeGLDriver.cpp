#include "engine/sys/testing/FakeGLDriver.h"

#include <cassert>
#include <cinttypes>
#include <cstdio>

#include "engine/sys/GLimp.h"
#include "engine/sys/detail/GLCalls.h"

namespace {

FakeGLDriver* current = nullptr;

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
    if (name != GL_EXTENSIONS || index >= current->extensions.size() || current->unreadableIndex == index)
        return nullptr;
    return Text(current->extensions[index]);
}

void GetIntegerv(GLenum name, GLint* value)
{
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
    auto& gl = GLimp::detail::GL();
    gl.getString = GetString;
    gl.getStringi = GetStringi;
    gl.getIntegerv = GetIntegerv;
    gl.getError = []() -> GLenum { return GL_NO_ERROR; };
    gl.getFloatv = [](GLenum name, GLfloat* value) {
        *value = name == GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT ? current->maxAnisotropy : 0.0f;
    };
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
    GLimp::detail::GL() = {};
    if (m_realBindless) {
        __glewGetTextureHandleARB = m_realBindless->getTextureHandle;
        __glewMakeTextureHandleResidentARB = m_realBindless->makeResident;
        __glewMakeTextureHandleNonResidentARB = m_realBindless->makeNonResident;
        __glewIsTextureHandleResidentARB = m_realBindless->isResident;
    }
    current = nullptr;
}

namespace {

void LogBindless(const char* what, GLuint64 handle)
{
    char line[64];
    std::snprintf(line, sizeof(line), "%s 0x%" PRIx64, what, static_cast<uint64_t>(handle));
    current->bindlessCalls.push_back(line);
}

} // namespace

void FakeGLDriver::StandForBindlessCalls()
{
    if (!m_realBindless) {
        m_realBindless = BindlessEntryPoints { __glewGetTextureHandleARB, __glewMakeTextureHandleResidentARB,
            __glewMakeTextureHandleNonResidentARB, __glewIsTextureHandleResidentARB };
    }
    __glewGetTextureHandleARB = [](GLuint texture) -> GLuint64 {
        GLuint64 handle = 0;
        if (!current->texturesWithoutHandle.contains(texture))
            handle = (static_cast<GLuint64>(++current->m_handlesGiven) << 32) | texture;
        char line[64];
        std::snprintf(line, sizeof(line), "handle %u = 0x%" PRIx64, texture, static_cast<uint64_t>(handle));
        current->bindlessCalls.push_back(line);
        return handle;
    };
    __glewMakeTextureHandleResidentARB = [](GLuint64 handle) { LogBindless("resident", handle); };
    __glewMakeTextureHandleNonResidentARB = [](GLuint64 handle) { LogBindless("non-resident", handle); };
    __glewIsTextureHandleResidentARB = [](GLuint64 handle) -> GLboolean {
        LogBindless("is resident", handle);
        if (current->residentAnswers.empty())
            return GL_TRUE;
        bool answer = current->residentAnswers.front();
        current->residentAnswers.pop_front();
        return answer ? GL_TRUE : GL_FALSE;
    };
}

void FakeGLDriver::ApplyTexts() const
{
    glconfig_t& config = GLimp_Config();
    std::snprintf(config.vendorText, sizeof(config.vendorText), "%s", vendor.c_str());
    std::snprintf(config.rendererText, sizeof(config.rendererText), "%s", renderer.c_str());
    std::snprintf(config.versionText, sizeof(config.versionText), "%s", version.c_str());
}
