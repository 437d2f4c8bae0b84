#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/ModelFiles.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace Renderer::Test {

// The elements of a GL buffer object as stored.
template <typename T = uint8_t>
std::vector<T> ReadGLBuffer(GLenum target, GLuint buffer)
{
    GLint previous = 0;
    glGetIntegerv(target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
    glBindBuffer(target, buffer);
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<T> values(static_cast<size_t>(size) / sizeof(T));
    glGetBufferSubData(target, 0, size, values.data());
    // The renderer's binding cache trusts the binding it left.
    glBindBuffer(target, static_cast<GLuint>(previous));
    return values;
}

// The elements of one attribute of a vertex buffer, as stored.
template <typename T>
std::vector<T> ReadGLAttribute(const VBO_t* vbo, int attribute)
{
    const std::vector<uint8_t> bytes = ReadGLBuffer<uint8_t>(GL_ARRAY_BUFFER, vbo->vertexesVBO);
    const vboAttributeLayout_t& layout = vbo->attribs[attribute];
    std::vector<T> values(vbo->vertexesNum * layout.numComponents);
    for (uint32_t i = 0; i < vbo->vertexesNum; ++i)
        std::memcpy(&values[i * layout.numComponents], &bytes[layout.ofs + i * layout.stride], layout.numComponents * sizeof(T));
    return values;
}

// What the started renderers of the tests differ in: whether SetUp begins the registration or
// the test does (tests of the start and of what it reads), where models are read from, and
// the clock handed to the renderer.
enum class Registration { InSetUp, ByTheTest };
enum class Models { FromPackages, Served };
struct RendererStart {
    Registration registration = Registration::InSetUp;
    Models models = Models::FromPackages;
    // Null: the test imports' clock.
    int (*realTime)(qtime_t* time) = nullptr;
};

// A started renderer under the test command's display, each test a process of its own, on
// top of Base's set-up. A test that sets up what the start reads (settings,
// stand-ins of its steps) does so before calling SetUp and puts it back after TearDown.
template <typename Base>
class StartedRendererOn : public Base {
protected:
    explicit StartedRendererOn(RendererStart start = {})
        : m_start(start)
    {
    }

    void SetUp() override
    {
        Base::SetUp();
        Hunk_Init(64);
        imports = TestImports();
        if (m_start.realTime)
            imports.RealTime = m_start.realTime;
        re = GetRefAPI(REF_API_VERSION, &imports);
        ASSERT_NE(re, nullptr);
        if (m_start.registration == Registration::InSetUp) {
            ASSERT_TRUE(Begin());
        }
        if (m_start.models == Models::Served) {
            ModelFiles() = {};
            R_SetModelFileReader(&ServeModelFile);
        }
    }
    void TearDown() override
    {
        if (m_start.models == Models::Served)
            R_SetModelFileReader(nullptr);
        re->Shutdown(true);
        importLog = {};
        Hunk_Shutdown();
        Base::TearDown();
    }

    bool Begin() { return re->BeginRegistration(&config, &config2); }

    refimport_t imports;
    const refexport_t* re = nullptr;
    glconfig_t config;
    glconfig2_t config2;

private:
    RendererStart m_start;
};

using StartedRenderer = StartedRendererOn<testing::Test>;

} // namespace Renderer::Test
