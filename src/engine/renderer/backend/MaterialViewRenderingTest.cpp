// The material system reached from the view commands and the buffer listing, through the fake
// driver: the eight material buffers live in its host memory under names GL never gave out, and
// its log shows the programs, dispatches, barriers and indirect draws in order. The rest of GL is
// the test command's display (llvmpipe), each test a process of its own.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/material/GLBuffer.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/records/RenderListStart.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/FakeGLDriver.h"

namespace {

// Far above any name llvmpipe hands out in a test.
constexpr GLuint kFirstHostName = 0x7000;

GLuint HostName(const GLBuffer& buffer)
{
    return buffer.Id();
}

std::vector<uint32_t> bound;

void RecordBind(Material* material)
{
    bound.push_back(material->globalID);
}

Material Drawn(uint32_t globalID, uint32_t pack, uint32_t batchOffset, uint32_t commands)
{
    Material material;
    material.globalID = globalID;
    material.materialPackID = pack;
    material.surfaceCommandBatchOffset = batchOffset;
    material.drawCommandCount = commands;
    material.materialProgramBinder = &RecordBind;
    material.shader = gl_genericShader;
    material.vbo = tess.vbo;
    material.ibo = tess.ibo;
    material.texturesResident = true;
    return material;
}

class MaterialViewRendering : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        Renderer::Test::StartedRenderer::SetUp();
        std::vector<GLuint> names;
        for (size_t slot = 0; slot < kMaterialBufferCount; ++slot) {
            rendererBuffers.materialBuffers[slot] = kFirstHostName + static_cast<GLuint>(slot);
            names.push_back(rendererBuffers.materialBuffers[slot]);
        }
        m_driver.emplace();
        m_driver->StandForMaterialCalls(names);
        bound.clear();
        GLimp_Config2().hasMaterialSystem = true;
    }
    void TearDown() override
    {
        GLimp_Config2().hasMaterialSystem = false;
        for (MaterialPack& pack : materialSystem.materialPacks)
            pack.materials.clear();
        materialSystem.renderedMaterials.clear();
        materialSystem.generatedWorldCommandBuffer = false;
        materialSystem.culledOnce = false;
        materialSystem.surfaceCommandsCount = 0;
        materialSystem.currentFrame = 0;
        materialSystem.nextFrame = 1;
        m_driver.reset();
        for (GLuint& name : rendererBuffers.materialBuffers)
            name = 0;
        Renderer::Test::StartedRenderer::TearDown();
    }

    // The calls of the driver's log that start with one of the words.
    std::vector<std::string> Logged(std::initializer_list<const char*> words) const
    {
        std::vector<std::string> lines;
        for (const std::string& call : m_driver->calls) {
            if (std::any_of(words.begin(), words.end(), [&](const char* word) { return call.rfind(word, 0) == 0; }))
                lines.push_back(call);
        }
        return lines;
    }

    std::optional<FakeGLDriver> m_driver;
};

TEST_F(MaterialViewRendering, ListVBOsNamesEveryMaterialBufferWithItsStore)
{
    for (size_t slot = 0; slot < kMaterialBufferCount; ++slot) {
        GLBuffer& buffer = *MaterialBuffers()[slot];
        buffer.BindBuffer(GL_COPY_WRITE_BUFFER);
        // Just over 0.01 MB times the slot.
        buffer.BufferData(GL_COPY_WRITE_BUFFER, slot * 2622, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    CvarCapture capture;
    Cmd::ExecuteCommand("listVBOs");
    const std::string text = capture.Text();
    size_t from = 0;
    for (size_t slot = 0; slot < kMaterialBufferCount; ++slot) {
        const std::string line = "0.0" + std::to_string(slot) + " MB " + kMaterialBufferNames[slot] + "\n";
        const size_t at = text.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << text;
        from = at + line.size();
    }
    EXPECT_LT(from, text.find(" total VBOs")) << "the buffers come before the totals";
}

// Views draw the world's materials before their own surfaces of each range: the depth
// pre-pass's pack in the depth pass, the opaque and translucent packs in the full pass, all
// from the counters and commands of their view-frame; the first world draw of a command list
// clears the next frame's counters, once.
TEST_F(MaterialViewRendering, ViewsDrawTheirPacksFromTheirViewFrame)
{
    auto clear = std::make_unique<GLShader_clearSurfaces>();
    GLShader_clearSurfaces* clearProgram = clear.get();
    GLSL_ShaderManager().InitShader(*clear);
    GLSL_ShaderManager().Add(std::move(clear));
    gl_clearSurfacesShader = clearProgram;

    materialSystem.generatedWorldCommandBuffer = true;
    materialSystem.culledOnce = true;
    materialSystem.surfaceCommandsCount = 256;
    materialSystem.currentFrame = 1;
    materialSystem.nextFrame = 0;
    materialSystem.materialPacks[0].materials = {Drawn(0, 0, 0, 4)};
    materialSystem.materialPacks[1].materials = {Drawn(1, 1, 1, 70)};
    materialSystem.materialPacks[2].materials = {Drawn(2, 2, 3, 5)};

    trRefdef_t refdef {};
    viewParms_t view {};
    view.viewportWidth = view.scissorWidth = 640;
    view.viewportHeight = view.scissorHeight = 480;
    for (int i = 0; i < 4; ++i)
        view.world.modelViewMatrix[5 * i] = 1.0f;
    // View 2 of frame 1 is view-frame 12: commands from 12 × 256, counters from 12 × 64.
    view.materialViewIndex = 2;

    renderListStart();
    for (ViewPass pass : {ViewPass::DepthPrepass, ViewPass::Full})
        (void)DrawViewCommand(refdef, view, 1, pass).ExecuteSelf();

    const std::string from = " from " + std::to_string(HostName(culledCommandsBuffer)) + " "
        + std::to_string(HostName(atomicCommandCountersBuffer));
    const std::vector<std::string> expected = {
        "dispatch 10 1 1",
        // GL_COMMAND_BARRIER_BIT.
        "barrier 0x40",
        "draw 4 61440 3072 4 0" + from,
        "draw 4 62720 3076 70 0" + from,
        "draw 4 65280 3080 5 0" + from,
    };
    EXPECT_EQ(Logged({"dispatch", "barrier 0x40", "draw"}), expected);
    EXPECT_EQ(bound, (std::vector<uint32_t> {0, 1, 2}));
    EXPECT_FALSE(materialSystem.updateDynamicSurfaces);

    GLuint used = 0;
    for (const std::string& call : Logged({"program", "dispatch"})) {
        if (call.rfind("dispatch", 0) == 0)
            break;
        used = static_cast<GLuint>(std::stoul(call.substr(8)));
    }
    ASSERT_NE(used, 0u) << "the counter clear runs a program";
    GLuint frame = 99;
    glGetUniformuiv(used, glGetUniformLocation(used, "u_Frame"), &frame);
    EXPECT_EQ(frame, 0u) << "the next frame's counters";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A world drawn the ordinary way reaches none of it: one that generated no materials, and one
// whose materials exist while the material system is out of use. Nor does the first frame of
// a world, whose commands no culling pass has made yet.
TEST_F(MaterialViewRendering, ViewsDrawNoMaterialBeforeTheCullingPassOrOutOfUse)
{
    materialSystem.materialPacks[1].materials = {Drawn(1, 1, 1, 70)};
    trRefdef_t refdef {};
    viewParms_t view {};
    view.viewportWidth = view.scissorWidth = 640;
    view.viewportHeight = view.scissorHeight = 480;
    struct Row {
        bool generated;
        bool culled;
        bool inUse;
    };
    for (const Row& row : {Row {false, false, true}, Row {true, false, true}, Row {true, true, false}}) {
        SCOPED_TRACE(std::to_string(row.generated) + std::to_string(row.culled) + std::to_string(row.inUse));
        materialSystem.generatedWorldCommandBuffer = row.generated;
        materialSystem.culledOnce = row.culled;
        GLimp_Config2().hasMaterialSystem = row.inUse;
        renderListStart();
        for (ViewPass pass : {ViewPass::DepthPrepass, ViewPass::Full})
            (void)DrawViewCommand(refdef, view, 1, pass).ExecuteSelf();
        EXPECT_TRUE(Logged({"dispatch", "draw"}).empty());
        EXPECT_TRUE(bound.empty());
    }
}

} // namespace
