#include "engine/renderer/material/MaterialSystem.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"

namespace {

std::vector<std::string> draws;
std::vector<uint32_t> boundMaterials;
// The handles the driver lets become resident.
std::set<GLuint64> roomFor;

void RecordDraw(GLenum mode, GLenum type, const void* indirect, GLintptr drawCount, GLsizei maxDrawCount,
    GLsizei stride)
{
    draws.push_back(std::to_string(mode) + ' ' + std::to_string(type) + ' '
        + std::to_string(reinterpret_cast<uintptr_t>(indirect)) + ' ' + std::to_string(drawCount) + ' '
        + std::to_string(maxDrawCount) + ' ' + std::to_string(stride));
}

void BindNothing(Material* material)
{
    boundMaterials.push_back(material->globalID);
}

void MakeResident(GLuint64) {}
void MakeNonResident(GLuint64 handle)
{
    roomFor.insert(handle + 100);
}
GLboolean IsResident(GLuint64 handle)
{
    return roomFor.count(handle) != 0;
}

Material Drawn(uint32_t globalID, uint32_t id, uint32_t pack, uint32_t batchOffset, uint32_t commands)
{
    Material material;
    material.globalID = globalID;
    material.id = id;
    material.materialPackID = pack;
    material.surfaceCommandBatchOffset = batchOffset;
    material.drawCommandCount = commands;
    material.materialProgramBinder = &BindNothing;
    material.shader = gl_genericShader;
    // The tessellator's buffers hold every attribute the program asks for.
    material.vbo = tess.vbo;
    material.ibo = tess.ibo;
    material.texturesResident = true;
    return material;
}

// Each test a process of its own under the test command's display (llvmpipe), whose
// indirect-count draw and bindless residency are recorded instead: llvmpipe has no bindless
// textures, and the materials here have no programs of their own.
class MaterialRendering : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        Renderer::Test::StartedRenderer::SetUp();
        // After the start, which points GLEW's entries at the driver's.
        m_draw = std::make_unique<SwappedEntryPoint<PFNGLMULTIDRAWELEMENTSINDIRECTCOUNTARBPROC>>(
            __glewMultiDrawElementsIndirectCountARB, &RecordDraw);
        draws.clear();
        boundMaterials.clear();
        roomFor.clear();
        materialSystem.surfaceCommandsCount = 256;
        materialSystem.currentFrame = 1;
        materialSystem.nextFrame = 0;
        materialSystem.materialPacks[1].materials = {Drawn(0, 0, 1, 0, 70), Drawn(1, 1, 1, 2, 3)};
        materialSystem.materialPacks[2].materials = {Drawn(2, 0, 2, 3, 5)};
    }
    void TearDown() override
    {
        for (MaterialPack& pack : materialSystem.materialPacks)
            pack.materials.clear();
        materialSystem.renderedMaterials.clear();
        materialSystem.surfaceCommandsCount = 0;
        materialSystem.currentFrame = 0;
        materialSystem.nextFrame = 1;
        Cvar_Set("r_drawworld", "1");
        m_draw.reset();
        Renderer::Test::StartedRenderer::TearDown();
    }

    std::unique_ptr<SwappedEntryPoint<PFNGLMULTIDRAWELEMENTSINDIRECTCOUNTARBPROC>> m_draw;
};

// View 2 of frame 1 is view-frame 12: its commands start at 12 × 256, its counters at 12 × 64.
const std::string kFirst = "4 5125 61440 3072 70 0";
const std::string kSecond = "4 5125 64000 3076 3 0";
const std::string kThird = "4 5125 65280 3080 5 0";

struct RangeCase {
    int fromSort;
    int toSort;
    std::vector<std::string> draws;
};

TEST_F(MaterialRendering, EachMaterialOfAWholePackInRangeIsOneIndirectCountDraw)
{
    const RangeCase cases[] = {
        {3, 4, {kFirst, kSecond}},
        {2, 22, {kFirst, kSecond, kThird}},
        {5, 22, {kThird}},
        {3, 3, {}},
        {4, 22, {kThird}},
        {2, 2, {}},
    };
    for (const RangeCase& row : cases) {
        SCOPED_TRACE(std::to_string(row.fromSort) + "-" + std::to_string(row.toSort));
        draws.clear();
        materialSystem.RenderMaterials(row.fromSort, row.toSort, 2);
        EXPECT_EQ(draws, row.draws);
    }
    EXPECT_EQ(boundMaterials, (std::vector<uint32_t> {0, 1, 0, 1, 2, 2, 2}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MaterialRendering, WithoutTheWorldNothingIsDrawn)
{
    Cvar_Set("r_drawworld", "0");
    materialSystem.RenderMaterials(2, 22, 0);
    EXPECT_TRUE(draws.empty());
    EXPECT_TRUE(boundMaterials.empty());
}

// The materials drawn before lose their textures to the one that does not fit; when even
// that is not enough, it is drawn with what it has.
TEST_F(MaterialRendering, ATextureThatStaysNonResidentEvictsTheMaterialsDrawn)
{
    SwappedEntryPoint<PFNGLMAKETEXTUREHANDLERESIDENTARBPROC> make {__glewMakeTextureHandleResidentARB, &MakeResident};
    SwappedEntryPoint<PFNGLMAKETEXTUREHANDLENONRESIDENTARBPROC> evict {
        __glewMakeTextureHandleNonResidentARB, &MakeNonResident};
    SwappedEntryPoint<PFNGLISTEXTUREHANDLERESIDENTARBPROC> resident {__glewIsTextureHandleResidentARB, &IsResident};

    Texture textures[3];
    for (GLuint64 handle : {1u, 2u, 3u}) {
        Texture& texture = textures[handle - 1];
        texture.bindlessHandle = handle;
        texture.hasBindlessHandle = true;
    }
    roomFor = {1, 2};
    std::vector<Material>& opaque = materialSystem.materialPacks[1].materials;
    opaque[0].textures = {&textures[0]};
    opaque[1].textures = {&textures[1]};
    materialSystem.materialPacks[2].materials[0].textures = {&textures[2]};
    for (Material& material : opaque)
        material.texturesResident = false;
    materialSystem.materialPacks[2].materials[0].texturesResident = false;

    CaptureTarget capture;
    materialSystem.RenderMaterials(2, 22, 0);
    const std::string text = capture.Text();
    EXPECT_TRUE(LinesInOrder(text,
        {"Warn: Making material 0 textures non-resident (1)\n", "Warn: Making material 1 textures non-resident (1)\n",
            "Warn: Not enough texture space! Some textures may be missing\n"}));
    EXPECT_EQ(CountOccurrences(text, "non-resident"), 2u);
    EXPECT_FALSE(textures[0].resident);
    EXPECT_FALSE(textures[1].resident);
    EXPECT_FALSE(opaque[0].texturesResident);
    EXPECT_TRUE(materialSystem.materialPacks[2].materials[0].texturesResident);
    EXPECT_EQ(draws.size(), 3u) << "drawn all the same";
}

// A material's tint row is its share of the count its mode spreads the six rows over; mode 1
// spreads them over the depth pre-pass's materials, which may be fewer than the opaque ids.
TEST(MaterialTintRow, Table)
{
    struct Row {
        int mode;
        uint32_t id;
        size_t depthMaterials;
        size_t drawnMaterials;
        size_t row;
    };
    const Row rows[] = {
        {2, 0, 9, 3, 0},
        {2, 2, 9, 3, 4},
        {3, 5, 0, 6, 5},
        {3, 7, 1, 12, 3},
        {1, 1, 4, 12, 1},
        {1, 5, 2, 12, 5},
        {1, 40, 3, 64, 5},
        {1, 3, 0, 12, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode) + " " + std::to_string(row.id));
        EXPECT_EQ(MaterialTintRow(row.mode, row.id, row.depthMaterials, row.drawnMaterials), row.row);
    }
}

} // namespace
