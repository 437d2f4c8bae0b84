#include "engine/renderer/gl/GLState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/program/BatchVertexPointers.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/RecordingVertexAttribGL.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/FakeGLDriver.h"

namespace {

struct Layout {
    int index;
    vboAttributeLayout_t layout;
};

VBO_t MakeVBO(const char* name, GLuint buffer, uint32_t attribBits, std::initializer_list<Layout> layouts)
{
    VBO_t vbo {};
    std::snprintf(vbo.name, sizeof(vbo.name), "%s", name);
    vbo.vertexesVBO = buffer;
    vbo.attribBits = attribBits;
    for (const Layout& l : layouts)
        vbo.attribs[l.index] = l.layout;
    return vbo;
}

// Each test starts from the state of a new context, with the tessellator's buffer and the
// GL entry points recorded; what it changes is put back.
class VertexAttribPointers : public testing::Test {
protected:
    VertexAttribPointers()
    {
        glState = {};
        tess = {};
        tess.vbo = &tessVBO;
    }
    ~VertexAttribPointers() override
    {
        glState = savedState;
        tess = savedTess;
        GLimp_Config2().hasVertexSkinning = skinning;
        Cvar_Set("r_logFile", "0");
    }

    const glstate_t savedState = glState;
    const TessState savedTess = tess;
    const bool skinning = GLimp_Config2().hasVertexSkinning;
    RecordingVertexAttribGL gl;

    // Types as GL numbers them: 5126 float, 5131 half float, 5122 short, 5123 unsigned short,
    // 5121 unsigned byte.
    VBO_t mesh = MakeVBO("mesh", 1, 0x7,
        {{0, {3, GL_FLOAT, false, 24, 0, 0}}, {1, {2, GL_HALF_FLOAT, false, 24, 12, 0}},
            {2, {4, GL_SHORT, true, 24, 16, 0}}});
    // Two frames of positions and frames at 1000 bytes from one another, and bone factors.
    VBO_t model = MakeVBO("model", 2, 0x75,
        {{0, {3, GL_FLOAT, false, 16, 0, 1000}}, {2, {4, GL_SHORT, true, 16, 8, 1000}},
            {4, {4, GL_UNSIGNED_SHORT, false, 8, 5000, 0}}, {5, {3, GL_FLOAT, false, 16, 0, 1000}},
            {6, {4, GL_SHORT, true, 16, 8, 1000}}});
    // The tessellator's 40-byte vertices.
    VBO_t tessVBO = MakeVBO("tess", 3, 0xf,
        {{0, {3, GL_FLOAT, false, 40, 0, 0}}, {1, {2, GL_FLOAT, false, 40, 24, 0}},
            {2, {4, GL_SHORT, true, 40, 16, 0}}, {3, {4, GL_UNSIGNED_BYTE, true, 40, 12, 0}}});
};

void Animate(float interpolation, int oldFrame, int newFrame)
{
    glState.vertexAttribsInterpolation = interpolation;
    glState.vertexAttribsOldFrame = oldFrame;
    glState.vertexAttribsNewFrame = newFrame;
}

TEST_F(VertexAttribPointers, SetPointersOnlyWhenNeededAndEnableExactlyTheBits)
{
    struct Row {
        const char* name;
        // Runs first; the calls it makes are not looked at.
        std::function<void()> before;
        uint32_t bits;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"a first call points and enables each array", [&] { R_BindVBO(&mesh); }, 0x3,
            {"glVertexAttribPointer 0 3 5126 0 24 0", "glVertexAttribPointer 1 2 5131 0 24 12",
                "glEnableVertexAttribArray 0", "glEnableVertexAttribArray 1"}},
        {"the same bits again call nothing",
            [&] {
                R_BindVBO(&mesh);
                GL_VertexAttribPointers(0x3);
            },
            0x3, {}},
        {"bits 0 after 0x7 disable arrays 0, 1 and 2 and set no pointer",
            [&] {
                R_BindVBO(&mesh);
                GL_VertexAttribPointers(0x7);
            },
            0,
            {"glDisableVertexAttribArray 0", "glDisableVertexAttribArray 1", "glDisableVertexAttribArray 2"}},
        {"more bits set only the new pointers",
            [&] {
                R_BindVBO(&mesh);
                GL_VertexAttribPointers(0x1);
            },
            0x7,
            {"glVertexAttribPointer 1 2 5131 0 24 12", "glVertexAttribPointer 2 4 5122 1 24 16",
                "glEnableVertexAttribArray 1", "glEnableVertexAttribArray 2"}},
        {"another VBO sets its pointers again and leaves the arrays enabled",
            [&] {
                R_BindVBO(&mesh);
                GL_VertexAttribPointers(0x1);
                R_BindVBO(&model);
            },
            0x1, {"glVertexAttribPointer 0 3 5126 0 16 0"}},
        {"binding another VBO forgets the animation, so pointers are kept again",
            [&] {
                R_BindVBO(&model);
                Animate(0.5f, 1, 2);
                GL_VertexAttribPointers(0x21);
                R_BindVBO(&mesh);
                R_BindVBO(&model);
                GL_VertexAttribPointers(0x21);
            },
            0x21, {}},
        {"while animating every call sets the pointers, the second frame's from the new frame",
            [&] {
                R_BindVBO(&model);
                Animate(0.5f, 1, 2);
                GL_VertexAttribPointers(0x65);
            },
            0x65,
            {"glVertexAttribPointer 0 3 5126 0 16 1000", "glVertexAttribPointer 2 4 5122 1 16 1008",
                "glVertexAttribPointer 5 3 5126 0 16 2000", "glVertexAttribPointer 6 4 5122 1 16 2008"}},
        {"interpolation 0 takes the old frame for both",
            [&] {
                R_BindVBO(&model);
                Animate(0.0f, 3, 4);
            },
            0x21,
            {"glVertexAttribPointer 0 3 5126 0 16 3000", "glVertexAttribPointer 5 3 5126 0 16 3000",
                "glEnableVertexAttribArray 0", "glEnableVertexAttribArray 5"}},
        {"the tessellator's buffer is pointed again at each call, from the batch's vertex base",
            [&] {
                R_BindVBO(&tessVBO);
                GL_VertexAttribPointers(0x9);
                tess.vertexBase = 10;
            },
            0x9, {"glVertexAttribPointer 0 3 5126 0 40 400", "glVertexAttribPointer 3 4 5121 1 40 412"}},
        {"a batch skinned on the GPU adds the bone factors",
            [&] {
                R_BindVBO(&model);
                GLimp_Config2().hasVertexSkinning = true;
                tess.vboVertexSkinning = true;
            },
            0x1,
            {"glVertexAttribPointer 0 3 5126 0 16 0", "glVertexAttribPointer 4 4 5123 0 8 5000",
                "glEnableVertexAttribArray 0", "glEnableVertexAttribArray 4"}},
        {"without GPU skinning the batch's flag adds nothing",
            [&] {
                R_BindVBO(&model);
                GLimp_Config2().hasVertexSkinning = false;
                tess.vboVertexSkinning = true;
            },
            0x1, {"glVertexAttribPointer 0 3 5126 0 16 0", "glEnableVertexAttribArray 0"}},
        {"bits above the seven attributes are never looked at", [&] { R_BindVBO(&mesh); }, 0xffffff81u,
            {"glVertexAttribPointer 0 3 5126 0 24 0", "glEnableVertexAttribArray 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        glState = {};
        tess = {};
        tess.vbo = &tessVBO;
        GLimp_Config2().hasVertexSkinning = false;
        row.before();
        RecordingVertexAttribGL::Calls().clear();
        GL_VertexAttribPointers(row.bits);
        EXPECT_EQ(RecordingVertexAttribGL::Calls(), row.calls);
    }
}

// The shader reads whatever the buffer holds there, so this is only a warning.
TEST_F(VertexAttribPointers, AnAttributeTheBufferLacksWarnsAndIsPointedAnyway)
{
    R_BindVBO(&mesh);
    RecordingVertexAttribGL::Calls().clear();
    const std::string log = CapturedLog([] { GL_VertexAttribPointers(0x9); });
    EXPECT_EQ(Renderer::Test::Occurrences(log, "GL_VertexAttribPointers: mesh does not have attr_Color"), 1);
    EXPECT_EQ(Renderer::Test::Occurrences(log, "does not have"), 1);
    EXPECT_EQ(RecordingVertexAttribGL::Calls(),
        (std::vector<std::string> {"glVertexAttribPointer 0 3 5126 0 24 0", "glVertexAttribPointer 3 0 0 0 0 0",
            "glEnableVertexAttribArray 0", "glEnableVertexAttribArray 3"}));
    EXPECT_EQ(glState.vertexAttribPointersSet, 0x9u);
}

TEST_F(VertexAttribPointers, LogFileMarksTheCallAndEachArray)
{
    {
        FakeGLDriver driver;
        driver.extensions = {"GL_ARB_debug_output"};
        GLimp_ReadExtensionList();
    }
    R_BindVBO(&mesh);
    GL_VertexAttribPointers(0x2);
    Cvar_Set("r_logFile", "1");
    RecordingVertexAttribGL::Calls().clear();
    GL_VertexAttribPointers(0x3);
    EXPECT_EQ(RecordingVertexAttribGL::Calls(),
        (std::vector<std::string> {"marker --- GL_VertexAttribPointers( mesh ) ---\n",
            "marker glVertexAttribPointer( attr_Position )\n", "glVertexAttribPointer 0 3 5126 0 24 0",
            "glEnableVertexAttribArray 0", "marker glEnableVertexAttribArray( attr_Position )\n"}));
    RecordingVertexAttribGL::Calls().clear();
    GL_VertexAttribPointers(0x1);
    EXPECT_EQ(RecordingVertexAttribGL::Calls(),
        (std::vector<std::string> {"marker --- GL_VertexAttribPointers( mesh ) ---\n", "glDisableVertexAttribArray 1",
            "marker glDisableVertexAttribArray( attr_TexCoord0 )\n"}));
}

TEST_F(VertexAttribPointers, WithoutABoundVBOTheProcessEnds)
{
    EXPECT_EXIT(GL_VertexAttribPointers(0x1), testing::ExitedWithCode(1), "GL_VertexAttribPointers: no VBO bound");
}

} // namespace
