// How generation groups the world's surface stages into materials and lays out their
// buffers, on shaders from script text and a stand-in tessellator that records one draw per
// stage: no GL is reached before the upload.
#include "engine/renderer/material/MaterialSystem.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/material/MaterialStages.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/program/PermutationBuilder.h"
#include "engine/renderer/records/DrawCommandTextures.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/ScriptShaderFixture.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"
#include "engine/renderer/view/SurfaceType.h"

namespace {

using Renderer::Test::ScriptShaderFixture;

// A material program of four words of data per surface stage.
GLShader& TestProgram()
{
    static GLShader program("testMaterial", "testMaterial", true, 3, 0);
    program.std430Size = 3;
    program.padding = 1;
    return program;
}

void SetUpByState(Material* material, shaderStage_t*, drawSurf_t*)
{
    material->shader = &TestProgram();
    material->program = 1;
}

// Every shader a program of its own, so that no two shaders share a material.
void SetUpByShader(Material* material, shaderStage_t*, drawSurf_t* surface)
{
    material->shader = &TestProgram();
    material->program = static_cast<uint32_t>(surface->shader->handle) + 1;
}

// The place of a surface in the list generation took: the hooks see its copies.
uint32_t IndexOf(const drawSurf_t& surface)
{
    const std::vector<MaterialSurface>& surfaces = materialSystem.materialSurfaces;
    for (uint32_t i = 0; i < surfaces.size(); ++i) {
        if (&surfaces[i].drawSurf == &surface)
            return i;
    }
    ADD_FAILURE() << "not a surface of the list";
    return 0;
}

// All surfaces in one pair of static buffers.
void WorldBuffers(const drawSurf_t&, VBO_t*& vbo, IBO_t*& ibo)
{
    static VBO_t worldVBO {};
    static IBO_t worldIBO {};
    vbo = &worldVBO;
    ibo = &worldIBO;
}

void RecordOne(const drawSurf_t& surface, shaderStage_t&, uint32_t materialID, uint32_t packID, uint32_t offset)
{
    // The draw of surface n: 3 (n + 1) indices from 100 n.
    const uint32_t n = IndexOf(surface);
    materialSystem.AddDrawCommand(materialID, packID, offset, 3 * (n + 1), 100 * n);
}

void SphereByIndex(const drawSurf_t& surface, vec3_t origin, float& radius)
{
    const float n = static_cast<float>(IndexOf(surface));
    origin[0] = n;
    origin[1] = -n;
    origin[2] = 2 * n;
    radius = 10 + n;
}

class WorldMaterials : public ScriptShaderFixture {
protected:
    void SetUp() override
    {
        ScriptShaderFixture::SetUp();
        GLimp_Config2().hasMaterialSystem = true;
        materialSystem.Reset();
        materialSystem.worldHooks = {&WorldBuffers, &RecordOne, nullptr, &SphereByIndex};
        for (const char* name : {"textures/a", "textures/b"})
            AddFile(name);
    }
    void TearDown() override
    {
        materialSystem.Reset();
        materialSystem.worldHooks = {};
        ScriptShaderFixture::TearDown();
    }

    // A world shader of these stage blocks and this sort, each stage set up by `setup`.
    shader_t* Shader(const std::string& name, const std::vector<std::string>& stages, const char* sort,
        stageMaterialSetup_t setup = &SetUpByState)
    {
        std::string body = std::string("sort ") + sort + "\n";
        for (const std::string& stage : stages)
            body += "{\n" + stage + "\n}\n";
        std::string log;
        auto& shader = const_cast<shader_t&>(Define(name, body, SHADER_3D_STATIC, &log));
        EXPECT_EQ(Renderer::Test::StageCount(shader), static_cast<int>(stages.size())) << log;
        // The material programs need bindless textures; the stand-in has no uniforms to write.
        for (shaderStage_t* stage = shader.stageList; stage != shader.stageEnd; ++stage) {
            stage->materialSetup = setup;
            stage->materialDataWriter = nullptr;
        }
        return &shader;
    }

    void Add(shader_t* shader)
    {
        drawSurf_t surface {};
        surface.entity = &R_WorldEntity();
        surface.surface = reinterpret_cast<int*>(&m_face);
        surface.shader = shader;
        surface.bspSurface = true;
        m_surfaces.push_back(surface);
    }

    // A depth pre-pass companion for surface `main`, as the draw-surface list adds it.
    void AddCompanion(size_t main, shader_t* depthShader)
    {
        m_surfaces.push_back(m_surfaces[main]);
        m_surfaces.back().shader = depthShader;
        m_surfaces.back().materialSystemSkip = true;
        m_links.push_back({main, m_surfaces.size() - 1});
    }

    [[nodiscard]] bool Build()
    {
        for (const auto& [main, companion] : m_links)
            m_surfaces[main].depthSurface = &m_surfaces[companion];
        m_built = {};
        return materialSystem.BuildWorldMaterials(m_surfaces.data(), m_surfaces.size(), m_built);
    }

    const MaterialSurfaceStage& StageOf(size_t surface, size_t stage) const
    {
        return materialSystem.materialSurfaces[surface].stages[stage];
    }

    // The command ids of descriptor d.
    std::vector<uint32_t> Ids(size_t d) const
    {
        const uint32_t size = materialSystem.descriptorSize;
        return {m_built.surfaceDescriptors.begin() + static_cast<std::ptrdiff_t>(d * size + 4),
            m_built.surfaceDescriptors.begin() + static_cast<std::ptrdiff_t>((d + 1) * size)};
    }

    SurfaceType m_face = SurfaceType::Face;
    std::vector<drawSurf_t> m_surfaces;
    std::vector<std::pair<size_t, size_t>> m_links;
    WorldMaterialBuffers m_built;
};

TEST_F(WorldMaterials, ShaderSortsChooseThePacks)
{
    struct Row {
        const char* sort;
        uint32_t pack;
    };
    const Row rows[] = {{"2", 0}, {"3", 1}, {"4", 1}, {"5", 2}, {"16", 2}};
    for (const Row& row : rows)
        Add(Shader(std::string("p/") + row.sort, {"map textures/a"}, row.sort));
    ASSERT_TRUE(Build());
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].sort);
        EXPECT_EQ(StageOf(i, 0).materialPackID, rows[i].pack);
    }
    EXPECT_EQ(materialSystem.materialPacks[0].materials.size(), 1u);
    // Sorts 3 and 4 draw alike and share their material.
    EXPECT_EQ(materialSystem.materialPacks[1].materials.size(), 1u);
    EXPECT_EQ(materialSystem.materialPacks[2].materials.size(), 1u);
}

// Surface 0 draws state A then B; surface 1 B then A. Surface 1's second stage may not join
// A's material, which is drawn before B's: it gets a later one.
TEST_F(WorldMaterials, ASurfacesStagesAreDrawnInTheirOrder)
{
    Add(Shader("o/ab", {"map textures/a\nblendfunc filter", "map textures/b\nblendfunc add"}, "4"));
    Add(Shader("o/ba", {"map textures/b\nblendfunc add", "map textures/a\nblendfunc filter"}, "4"));
    ASSERT_TRUE(Build());
    const std::vector<Material>& materials = materialSystem.materialPacks[1].materials;
    ASSERT_EQ(materials.size(), 3u);
    EXPECT_EQ(StageOf(0, 0).materialID, 0u);
    EXPECT_EQ(StageOf(0, 1).materialID, 1u);
    EXPECT_EQ(StageOf(1, 0).materialID, 1u);
    EXPECT_EQ(StageOf(1, 1).materialID, 2u);
    EXPECT_EQ(materials[2].stateBits, materials[0].stateBits);
}

// Pack 0 has one draw, pack 1's material 65, pack 2's one: batch offsets run across the
// packs, and each batch names its material and the material's first batch.
TEST_F(WorldMaterials, SixtyFiveCommandsMakeTwoBatches)
{
    Add(Shader("b/depth", {"map textures/a"}, "2"));
    shader_t* opaque = Shader("b/opaque", {"map textures/a"}, "4");
    for (int i = 0; i < 65; ++i)
        Add(opaque);
    Add(Shader("b/blend", {"map textures/a\nblendfunc add"}, "16"));
    ASSERT_TRUE(Build());
    const Material& depth = materialSystem.materialPacks[0].materials.at(0);
    const Material& middle = materialSystem.materialPacks[1].materials.at(0);
    const Material& last = materialSystem.materialPacks[2].materials.at(0);
    EXPECT_EQ(middle.drawCommands.size(), 65u);
    EXPECT_EQ(std::vector<uint32_t>({depth.surfaceCommandBatchOffset, depth.surfaceCommandBatchCount,
                  middle.surfaceCommandBatchOffset, middle.surfaceCommandBatchCount, last.surfaceCommandBatchOffset,
                  last.surfaceCommandBatchCount}),
        std::vector<uint32_t>({0, 1, 1, 2, 3, 1}));
    EXPECT_EQ(std::vector<uint32_t>({depth.globalID, middle.globalID, last.globalID}), std::vector<uint32_t>({0, 1, 2}));
    EXPECT_EQ(materialSystem.totalBatchCount, 4u);
    EXPECT_EQ(materialSystem.surfaceCommandsCount, 256u);
    ASSERT_EQ(m_built.surfaceBatches.size(), 8192u);
    EXPECT_EQ(std::vector<uint32_t>(m_built.surfaceBatches.begin(), m_built.surfaceBatches.begin() + 10),
        std::vector<uint32_t>({0, 0, 1, 1, 1, 1, 2, 3, 0, 0}));
    // The 65th command is the second batch's first: command 64 + 64.
    EXPECT_EQ(std::vector<uint32_t>(m_built.surfaceCommands.begin() + 128 * 4, m_built.surfaceCommands.begin() + 129 * 4),
        std::vector<uint32_t>({0, 3 * 66, 100 * 65, 65}));
}

// The companion's command leads the descriptor of its surface and it has none of its own.
// With four stages and the companion, five ids fill the descriptor of eight without reaching
// the next one.
TEST_F(WorldMaterials, TheDepthCompanionsCommandComesFirst)
{
    shader_t* depth = Shader("d/depth", {"map textures/a"}, "2");
    shader_t* four = Shader("d/four",
        {"map textures/a", "map textures/b\nblendfunc add", "map textures/a\nblendfunc filter",
            "map textures/b\nblendfunc blend"},
        "4");
    EXPECT_EQ(materialSystem.maxStages, 8);
    Add(four);
    AddCompanion(0, depth);
    Add(four);
    AddCompanion(2, depth);
    ASSERT_TRUE(Build());
    EXPECT_EQ(materialSystem.totalDrawSurfs, 2u);
    EXPECT_EQ(materialSystem.descriptorSize, 12u);
    ASSERT_EQ(m_built.surfaceDescriptors.size(), 24u);
    // Pack 0's material has batch 0; the four opaque materials batches 1 to 4.
    EXPECT_EQ(Ids(0), std::vector<uint32_t>({1, 65, 129, 193, 257, 0, 0, 0}));
    EXPECT_EQ(Ids(1), std::vector<uint32_t>({2, 66, 130, 194, 258, 0, 0, 0}));
    float sphere[4];
    std::memcpy(sphere, &m_built.surfaceDescriptors[12], sizeof(sphere));
    EXPECT_EQ(std::vector<float>(sphere, sphere + 4), std::vector<float>({2, -2, 4, 12}));
    // The companion of surface 2 drew 9 indices from 300.
    EXPECT_EQ(std::vector<uint32_t>(m_built.surfaceCommands.begin() + 4, m_built.surfaceCommands.begin() + 8),
        std::vector<uint32_t>({0, 12, 300, 1}));
}

// Surface 1's animated stage joins surface 0's material with its data in the dynamic region:
// its block is counted from the region's start, while its draw reads the whole buffer's.
TEST_F(WorldMaterials, AnAnimatedStagesDataIsDynamic)
{
    Add(Shader("a/still", {"map textures/a"}, "4"));
    Add(Shader("a/animated", {"animMap 2 textures/a textures/b"}, "4"));
    ASSERT_TRUE(Build());
    ASSERT_EQ(materialSystem.materialPacks[1].materials.size(), 1u);
    const Material& material = materialSystem.materialPacks[1].materials[0];
    EXPECT_FALSE(StageOf(0, 0).dynamic);
    EXPECT_TRUE(StageOf(1, 0).dynamic);
    EXPECT_EQ(materialSystem.dynamicDrawSurfsOffset, 4u);
    EXPECT_EQ(materialSystem.dynamicDrawSurfsSize, 4u);
    EXPECT_EQ(m_built.materials.size(), 8u);
    EXPECT_EQ(StageOf(0, 0).materialsSSBOOffset, 0u);
    EXPECT_EQ(StageOf(1, 0).materialsSSBOOffset, 0u);
    ASSERT_EQ(material.drawCommands.size(), 2u);
    EXPECT_EQ(material.drawCommands[1].baseInstance, 1u);
    EXPECT_EQ(materialSystem.dynamicDrawSurfs, std::vector<uint32_t>({1}));
    // Each image once, whichever stage samples it.
    const std::set<Texture*> distinct(material.textures.begin(), material.textures.end());
    EXPECT_EQ(distinct.size(), material.textures.size());
    for (const stageBundle_t& bundle : materialSystem.materialSurfaces[1].drawSurf.shader->stageList[0].bundles) {
        for (image_t* image : bundle.images) {
            if (image) {
                EXPECT_EQ(distinct.count(image->texture), 1u) << image->name;
            }
        }
    }
}

TEST_F(WorldMaterials, SixtyFiveMaterialsAreRefused)
{
    for (int i = 0; i < 65; ++i)
        Add(Shader("r/" + std::to_string(i), {"map textures/a"}, "4", &SetUpByShader));
    CaptureTarget capture;
    EXPECT_FALSE(materialSystem.GenerateWorldMaterials(m_surfaces.data(), m_surfaces.size()));
    EXPECT_NE(capture.Text().find("Warn: The material system cannot draw this world: 65 materials (at most 64) in 65 "
                                  "batches (at most 4096); it is drawn the ordinary way"),
        std::string::npos)
        << capture.Text();
    EXPECT_TRUE(materialSystem.worldRefused);
    EXPECT_FALSE(materialSystem.generatedWorldCommandBuffer);
    EXPECT_TRUE(materialSystem.materialPacks[1].materials.empty());
    EXPECT_TRUE(materialSystem.materialSurfaces.empty());
    EXPECT_EQ(materialSystem.maxStages, 4) << "the finished shaders' count stays";
    EXPECT_FALSE(drawCommandTextures.generatingWorldCommandBuffer);
}

// Surfaces of the shader "n/empty" tessellate to nothing.
void RecordUnlessEmpty(const drawSurf_t& surface, shaderStage_t& stage, uint32_t materialID, uint32_t packID,
    uint32_t offset)
{
    if (std::string(surface.shader->name) != "n/empty")
        RecordOne(surface, stage, materialID, packID, offset);
}

// A surface that draws nothing lists no command, not one of its material's other surfaces.
TEST_F(WorldMaterials, ASurfaceThatDrawsNothingListsNoCommand)
{
    Add(Shader("n/drawn", {"map textures/a"}, "4"));
    Add(Shader("n/empty", {"map textures/a"}, "4"));
    materialSystem.worldHooks.recordStage = &RecordUnlessEmpty;
    ASSERT_TRUE(Build());
    ASSERT_EQ(materialSystem.materialPacks[1].materials.size(), 1u);
    EXPECT_EQ(Ids(0), std::vector<uint32_t>({1, 0, 0, 0}));
    EXPECT_EQ(Ids(1), std::vector<uint32_t>({0, 0, 0, 0}));
}

void DropWhileRecording(const drawSurf_t&, shaderStage_t&, uint32_t, uint32_t, uint32_t)
{
    Sys::Drop("Exceeded max DrawCommand textures");
}

// A drop out of the recording leaves texture binding binding again.
TEST_F(WorldMaterials, ADropWhileRecordingEndsTheRecording)
{
    Add(Shader("x/one", {"map textures/a"}, "4"));
    materialSystem.worldHooks.recordStage = &DropWhileRecording;
    EXPECT_EQ(Sys::detail::DropMessage(
                  [&] { (void)materialSystem.GenerateWorldMaterials(m_surfaces.data(), m_surfaces.size()); }),
        "Exceeded max DrawCommand textures");
    EXPECT_FALSE(drawCommandTextures.generatingWorldCommandBuffer);
    EXPECT_FALSE(materialSystem.generatedWorldCommandBuffer);
}

// Each permutation the light-mapping program is asked for gets a GL name of its own: 1000 +
// its index. No GL is reached; the uniforms find no location.
class NamingBuilder : public PermutationBuilder {
public:
    void BuildPermutation(GLShader& program, uint32_t mask, int deformIndex) override
    {
        const size_t index = mask + (static_cast<size_t>(deformIndex) << program.compileMacros.size());
        if (program.shaderPrograms.size() <= index)
            program.shaderPrograms.resize(index + 1);
        shaderProgram_t& record = program.shaderPrograms[index];
        record.program = static_cast<uint32_t>(1000 + index);
        record.uniformLocations.assign(program.uniforms.size(), -1);
        record.uniformStorage.assign(4096, 0);
    }
};

GLuint usedProgram = 0;
void RecordUse(GLuint program)
{
    usedProgram = program;
}

// A light-mapped shader on a world surface and on one that is not: the BSP flag picks the
// permutation, so they make two materials, and each is drawn with the permutation it was
// grouped by, whichever material was set up or bound before it.
TEST_F(WorldMaterials, ALightMappingMaterialDrawsThePermutationItWasGroupedBy)
{
    GLShader_lightMappingMaterial program;
    NamingBuilder builder;
    program.builder = &builder;
    GLShader_lightMappingMaterial* const saved = gl_lightMappingMaterialShader;
    gl_lightMappingMaterialShader = &program;
    SwappedEntryPoint<PFNGLUSEPROGRAMPROC> use {__glewUseProgram, &RecordUse};
    const auto bspBit = static_cast<uint32_t>(static_cast<GLCompileMacro_USE_BSP_SURFACE&>(program).bit);

    shader_t* lit = Shader("l/lit", {"map textures/a"}, "4", &ProcessMaterialLightMapping);
    Add(lit);
    Add(lit);
    m_surfaces[1].bspSurface = false;
    ASSERT_TRUE(Build());
    std::vector<Material>& materials = materialSystem.materialPacks[1].materials;
    ASSERT_EQ(materials.size(), 2u);
    Material& world = materials[StageOf(0, 0).materialID];
    Material& other = materials[StageOf(1, 0).materialID];
    EXPECT_TRUE(world.bspSurface);
    EXPECT_FALSE(other.bspSurface);
    EXPECT_NE(world.program, other.program);
    for (Material* material : {&other, &world, &other, &world}) {
        SCOPED_TRACE(material->bspSurface);
        BindShaderLightMapping(material);
        EXPECT_EQ(usedProgram, material->program);
        EXPECT_EQ(((usedProgram - 1000) & bspBit) != 0, material->bspSurface);
    }
    gl_lightMappingMaterialShader = saved;
    // The names are no GL objects to delete.
    program.shaderPrograms.clear();
}

} // namespace
