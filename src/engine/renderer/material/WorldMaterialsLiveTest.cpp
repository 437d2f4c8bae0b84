// The world materials of a real map, aggressor, generated at its first scene under the test
// command's display (llvmpipe) with the material system claimed at the start: its buffers
// and the world's are read back from GL and held against each other.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/material/GLBuffer.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/ComputeTestProgram.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/sys/GLimp.h"

namespace {

using namespace Renderer::Test;

// The first info_player_deathmatch, eye height up.
constexpr float kSpawn[3] = {-576.0f, 192.0f, 152.0f + 26.0f};
constexpr float kSpawnYaw = 90.0f;

std::vector<uint32_t> StoredWords(GLBuffer& buffer, size_t words)
{
    std::vector<uint32_t> values(words);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.Id());
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(words * sizeof(uint32_t)), values.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return values;
}

GLint StoredSize(GLBuffer& buffer)
{
    GLint size = -1;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.Id());
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return size;
}

// The material programs need bindless textures, which llvmpipe lacks: a stand-in program of
// four words a surface stage, one per stage kind and state, and no uniforms to write.
void SetUpStandIn(Material* material, shaderStage_t* stage, drawSurf_t*)
{
    static GLShader program("standIn", "standIn", true, 3, 0);
    program.std430Size = 4;
    material->shader = &program;
    material->program = static_cast<uint32_t>(stage->stageType) + 1;
}

void StandInStages(shader_t* shader)
{
    if (!shader)
        return;
    for (shaderStage_t* stage = shader->stageList; stage != shader->stageEnd; ++stage) {
        stage->materialSetup = &SetUpStandIn;
        stage->materialDataWriter = nullptr;
    }
}

class AggressorMaterials : public StartedRenderer {
protected:
    AggressorMaterials()
        : StartedRenderer(RendererStart {Registration::ByTheTest})
    {
    }

    void SetUp() override
    {
        Cvar::SetValue("logs.level.default", "debug");
        StartedRenderer::SetUp();
        LoadLegacyPak("/usr/share/games/openarena/baseoa/pak4-textures.pk3");
        LoadLegacyPak(kPak085);
        LoadLegacyPak(kPak088);
        // Claimed once the ordinary programs are made, so that the buffers are named:
        // llvmpipe lacks only bindless textures of what the material system needs, and
        // generation samples none. Its own programs are not made.
        Renderer::detail::StartCalls().initGPUShaders = [] {
            GLSL_InitGPUShaders();
            GLimp_Config2().hasMaterialSystem = true;
        };
        ASSERT_TRUE(Begin());
        LoadWorld(Map());
    }

    void LoadWorld(const char* map)
    {
        re->LoadWorld(map);
        const bspWorld_t* world = R_WorldState().world;
        ASSERT_NE(world, nullptr);
        for (int i = 0; i < world->numSurfaces; ++i) {
            shader_t* shader = world->surfaces[i].shader;
            for (shader_t* drawn : {shader, shader->remapTarget, shader->depthPrepassShader})
                StandInStages(drawn);
        }
    }
    [[nodiscard]] virtual const char* Map() const { return "maps/aggressor.bsp"; }

    void TearDown() override
    {
        // The scene's commands run at the shut-down; without its programs the culling pass
        // stays out of them.
        GLimp_Config2().hasMaterialSystem = false;
        Renderer::detail::StartCalls() = {};
        FS::PakPath::ClearPaks();
        StartedRenderer::TearDown();
    }

    // The first scene of the world, from the spawn point: generation runs before its view.
    std::string FirstScene()
    {
        refdef_t refdef {};
        refdef.width = 320;
        refdef.height = 240;
        refdef.fovX = 90.0f;
        refdef.fovY = 73.74f;
        std::copy(std::begin(kSpawn), std::end(kSpawn), refdef.viewOrigin);
        const float yaw = kSpawnYaw * std::numbers::pi_v<float> / 180.0f;
        const float axis[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
        std::memcpy(refdef.viewAxis, axis, sizeof(axis));
        CaptureTarget capture;
        re->BeginFrame();
        re->ClearScene();
        re->RenderScene(&refdef);
        return capture.Text();
    }
};

// Where each line starts in the log; npos for a missing one.
size_t Find(const std::string& log, const std::string& start)
{
    return log.find(start);
}

TEST_F(AggressorMaterials, GenerationLogsItsStepsInOrder)
{
    const std::string log = FirstScene();
    ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer) << log;
    const char* steps[] = {"Generating world materials\n", "World bounds: min: ", "Generating materials buffer\n",
        "Generated ", "Generating world command buffer\n", "Total batch count: ",
        "Generating portal bounding spheres\n"};
    size_t previous = 0;
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        const size_t at = Find(log, step);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_GE(at, previous);
        previous = at;
    }
}

// Each descriptor's sphere holds every vertex its commands draw, within 0.01; every command
// lies inside the world's index buffer; the 20 view-frame copies are equal.
TEST_F(AggressorMaterials, DescriptorsAndCommandsHoldTheWorldsGeometry)
{
    (void)FirstScene();
    ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
    const bspWorld_t& world = *R_WorldState().world;
    for (const MaterialPack& pack : materialSystem.materialPacks) {
        for (const Material& material : pack.materials) {
            EXPECT_EQ(material.vbo, world.vbo) << material.globalID;
            EXPECT_EQ(material.ibo, world.ibo) << material.globalID;
        }
    }
    const std::vector<uint32_t> indexes = ReadGLBuffer<uint32_t>(GL_ELEMENT_ARRAY_BUFFER, world.ibo->indexesVBO);
    const std::vector<float> positions = ReadGLAttribute<float>(world.vbo, ATTR_INDEX_POSITION);
    const uint32_t size = materialSystem.descriptorSize;
    const uint32_t descriptors = materialSystem.totalDrawSurfs;
    const uint32_t commandsCount = materialSystem.surfaceCommandsCount;
    ASSERT_GT(descriptors, 0u);
    const std::vector<uint32_t> stored = StoredWords(surfaceDescriptorsSSBO, static_cast<size_t>(descriptors) * size);
    const std::vector<uint32_t> commands = StoredWords(surfaceCommandsSSBO, static_cast<size_t>(commandsCount) * 80);

    size_t checkedVertices = 0;
    for (uint32_t d = 0; d < descriptors; ++d) {
        SCOPED_TRACE(d);
        float sphere[4];
        std::memcpy(sphere, &stored[d * size], sizeof(sphere));
        for (uint32_t slot = 4; slot < size && stored[d * size + slot]; ++slot) {
            const uint32_t command = stored[d * size + slot] - 1;
            ASSERT_LT(command, commandsCount);
            const uint32_t count = commands[command * 4 + 1];
            const uint32_t first = commands[command * 4 + 2];
            EXPECT_EQ(commands[command * 4], 0u) << "no command starts enabled";
            ASSERT_LE(static_cast<size_t>(first) + count, indexes.size());
            for (uint32_t k = first; k < first + count; ++k) {
                const float* p = &positions[static_cast<size_t>(indexes[k]) * 3];
                const float distance = std::hypot(p[0] - sphere[0], p[1] - sphere[1], p[2] - sphere[2]);
                ASSERT_LE(distance, sphere[3] + 0.01f) << "command " << command << " index " << k;
                ++checkedVertices;
            }
        }
    }
    EXPECT_GT(checkedVertices, 0u);
    for (uint32_t copy = 1; copy < kMaxViewFrames; ++copy) {
        SCOPED_TRACE(copy);
        ASSERT_TRUE(std::equal(commands.begin(), commands.begin() + commandsCount * 4,
            commands.begin() + static_cast<std::ptrdiff_t>(copy) * commandsCount * 4));
    }
}

// No map of the game data has a portal: no portal storage is made and nothing is mapped.
TEST_F(AggressorMaterials, AWorldWithoutPortalsHasNoPortalStorage)
{
    (void)FirstScene();
    ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
    EXPECT_EQ(materialSystem.totalPortals, 0u);
    EXPECT_FALSE(portalSurfacesSSBO.mapped);
    EXPECT_EQ(StoredSize(portalSurfacesSSBO), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

template <typename T>
void WriteFile(const std::string& path, const std::vector<T>& values)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// The culling program on the generated descriptors and commands, with the spawn view's
// planes, for view 0 of frame 1, frustum only: the enabled flags are held against numpy's
// test on the read-back descriptors.
TEST_F(AggressorMaterials, TheCullingPassEnablesTheCommandsOfTheSurfacesInTheSpawnView)
{
    (void)FirstScene();
    ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
    const uint32_t descriptors = materialSystem.totalDrawSurfs;
    const uint32_t size = materialSystem.descriptorSize;
    const size_t commandWords = static_cast<size_t>(materialSystem.surfaceCommandsCount) * 80;
    const std::vector<uint32_t> before = StoredWords(surfaceCommandsSSBO, commandWords);
    std::vector<float> planes;
    for (int i = 0; i < 6; ++i) {
        const cplane_t& plane = tr.viewParms.frustums[0][i];
        planes.insert(planes.end(), {plane.normal[0], plane.normal[1], plane.normal[2], plane.dist});
    }

    GLuint program = LinkMaterialComputeProgram("cull_cp.glsl", materialSystem.maxStages);
    surfaceDescriptorsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    surfaceCommandsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    glUseProgram(program);
    const uint32_t offset = materialSystem.surfaceCommandsCount * kMaxViews;
    auto location = [program](const char* name) { return glGetUniformLocation(program, name); };
    const uint32_t groups = (descriptors + kBatchSize - 1) / kBatchSize;
    glUniform1ui(location("u_Frame"), 1);
    glUniform1ui(location("u_ViewID"), 0);
    glUniform1ui(location("u_TotalDrawSurfs"), descriptors);
    glUniform1ui(location("u_SurfaceCommandsOffset"), offset);
    glUniform1ui(location("u_FirstPortalGroup"), groups);
    glUniform1ui(location("u_TotalPortals"), 0);
    glUniform1i(location("u_UseFrustumCulling"), 1);
    glUniform1i(location("u_UseOcclusionCulling"), 0);
    glUniform4fv(location("u_Frustum"), 6, planes.data());
    glDispatchCompute(groups, 1, 1);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    const std::vector<uint32_t> after = StoredWords(surfaceCommandsSSBO, commandWords);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glUseProgram(0);
    surfaceDescriptorsSSBO.UnBindBufferBase(GL_SHADER_STORAGE_BUFFER);
    surfaceCommandsSSBO.UnBindBufferBase(GL_SHADER_STORAGE_BUFFER);
    glDeleteProgram(program);

    ScratchDir scratch;
    const std::string dir = scratch.Path();
    WriteFile(dir + "/descriptors.u32", StoredWords(surfaceDescriptorsSSBO, static_cast<size_t>(descriptors) * size));
    WriteFile(dir + "/planes.f32", planes);
    WriteFile(dir + "/before.u32", before);
    WriteFile(dir + "/after.u32", after);
    int status = -1;
    const std::string report = FS::Test::RunCommand("/usr/bin/python3 " VEXMOR_SOURCE_DIR
                                                    "/src/engine/renderer/material/testdata/world_cull_reference.py "
            + dir + "/descriptors.u32 " + std::to_string(size) + " " + dir + "/planes.f32 " + dir + "/before.u32 "
            + dir + "/after.u32 " + std::to_string(offset) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << report;
}

// Marks the stage's block with the round of writing: generation is round 1.
uint32_t writingRound = 1;
void MarkBlock(uint32_t* words, Material*, drawSurf_t* surface, uint32_t stageIndex)
{
    const MaterialSurfaceStage& stage = MaterialSurface::Of(surface).stages[stageIndex];
    words[4 * stage.materialsSSBOOffset] = writingRound * 100 + stageIndex;
}

class DynamicMaterials : public AggressorMaterials {
protected:
    [[nodiscard]] const char* Map() const override { return "maps/oa_koth2.bsp"; }
};

// The rewrite maps only the dynamic region: each dynamic stage's block there takes the new
// round's mark, every static block keeps generation's.
TEST_F(DynamicMaterials, TheRewriteReachesEachDynamicStagesBlockAndNoOther)
{
    const bspWorld_t& world = *R_WorldState().world;
    for (int i = 0; i < world.numSurfaces; ++i) {
        shader_t* shader = world.surfaces[i].shader;
        for (shader_t* drawn : {shader, shader->remapTarget, shader->depthPrepassShader}) {
            for (shaderStage_t* stage = drawn ? drawn->stageList : nullptr; drawn && stage != drawn->stageEnd; ++stage)
                stage->materialDataWriter = &MarkBlock;
        }
    }
    writingRound = 1;
    (void)FirstScene();
    ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
    ASSERT_FALSE(materialSystem.dynamicDrawSurfs.empty());
    writingRound = 2;
    materialSystem.RewriteDynamicSurfaces();
    const uint32_t dynamicStart = materialSystem.dynamicDrawSurfsOffset;
    const std::vector<uint32_t> words = StoredWords(materialsSSBO, dynamicStart + materialSystem.dynamicDrawSurfsSize);
    size_t dynamicStages = 0;
    for (const MaterialSurface& record : materialSystem.materialSurfaces) {
        for (uint32_t s = 0; s < kMaxMaterialSurfaceStages; ++s) {
            const MaterialSurfaceStage& stage = record.stages[s];
            if (!stage.drawn)
                continue;
            const uint32_t word = 4 * stage.materialsSSBOOffset + (stage.dynamic ? dynamicStart : 0);
            ASSERT_LT(word, words.size());
            EXPECT_EQ(words[word], (stage.dynamic ? 200 : 100) + s) << word;
            dynamicStages += stage.dynamic;
        }
    }
    EXPECT_GT(dynamicStages, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every map of the game data: generation keeps within the fixed capacities, or refuses the
// world, and every command it records lies inside its material's index buffer. The counts go
// to the test's output.
TEST_F(AggressorMaterials, EveryMapGeneratesWithinTheBuffers)
{
    std::vector<std::string> maps;
    for (const std::string& file : FS::PakPath::ListFiles("maps")) {
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".bsp") == 0)
            maps.push_back("maps/" + file);
    }
    ASSERT_EQ(maps.size(), 45u);
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        re->Shutdown(false);
        Hunk_Clear();
        ASSERT_TRUE(Begin());
        LoadWorld(map.c_str());
        (void)FirstScene();
        uint32_t materials = 0;
        for (const MaterialPack& pack : materialSystem.materialPacks) {
            for (const Material& material : pack.materials) {
                ++materials;
                for (const Material::DrawCommand& command : material.drawCommands)
                    ASSERT_LE(static_cast<uint64_t>(command.firstIndex) + command.count, material.ibo->indexesNum);
            }
        }
        EXPECT_NE(materialSystem.generatedWorldCommandBuffer, materialSystem.worldRefused);
        EXPECT_LE(materials, kMaxCommandCounters);
        EXPECT_LE(materialSystem.totalBatchCount, kMaxSurfaceCommandBatches);
        std::printf("%s: %u materials, %u batches, %u descriptors, %zu dynamic surfaces, %u portals%s\n",
            map.c_str(), materials, materialSystem.totalBatchCount, materialSystem.totalDrawSurfs,
            materialSystem.dynamicDrawSurfs.size(), materialSystem.totalPortals,
            materialSystem.worldRefused ? ", refused" : "");
    }
}

// Shader entry 10 of the map file's shader lump (72-byte records, the name in the first 64)
// renamed to the portal shader of the liquid scripts: the copy has 3 portal faces.
std::string PortalCopyLine()
{
    std::string hex = MapTool({"lumphex", MapSource(kPak088, "maps/aggressor.bsp"), "shaders"});
    hex.erase(hex.find_last_not_of(" \n") + 1);
    std::string name = "textures/liquids/refwater";
    name.resize(64, '\0');
    constexpr size_t kRecordHex = 72 * 2;
    for (size_t i = 0; i < name.size(); ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(name[i]);
        hex[10 * kRecordHex + 2 * i] = kDigits[byte >> 4];
        hex[10 * kRecordHex + 2 * i + 1] = kDigits[byte & 15];
    }
    return "portal shaders.bytes=" + hex + "\n";
}

class AggressorPortalCopy : public AggressorMaterials {
protected:
    void SetUp() override
    {
        m_copies.Load();
        AggressorMaterials::SetUp();
    }
    [[nodiscard]] const char* Map() const override { return "maps/portal.bsp"; }

private:
    MapCopies m_copies {kPak088, "maps/aggressor.bsp", PortalCopyLine()};
};

// Each portal's sphere is its vertices' mean and farthest distance, as worked out from the
// map file; every view of both frames starts with every portal unrated (-1).
TEST_F(AggressorPortalCopy, PortalsGetTheirSpheresInTheReadBackStorage)
{
    (void)FirstScene();
    ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
    ASSERT_EQ(materialSystem.totalPortals, 3u);
    EXPECT_EQ(StoredSize(portalSurfacesSSBO), 1920);
    ASSERT_TRUE(portalSurfacesSSBO.mapped);
    const struct {
        float origin[3];
        float radius;
    } expected[] = {{{-329.806f, 306.064f, 256.0f}, 388.959f}, {{-96.0f, -216.0f, 432.0f}, 32.985f},
        {{-501.333f, 350.667f, 80.0f}, 511.446f}};
    std::vector<bool> found(3, false);
    for (const PortalSurface& portal : materialSystem.portalBounds) {
        for (size_t e = 0; e < 3; ++e) {
            const float* o = portal.boundingSphere.origin;
            if (std::hypot(o[0] - expected[e].origin[0], o[1] - expected[e].origin[1], o[2] - expected[e].origin[2]) < 0.01f
                && std::abs(portal.boundingSphere.radius - expected[e].radius) < 0.01f)
                found[e] = true;
        }
    }
    EXPECT_EQ(found, std::vector<bool>(3, true));
    const auto* stored = reinterpret_cast<const PortalSurface*>(portalSurfacesSSBO.data);
    for (uint32_t i = 0; i < 3 * kMaxViewFrames; ++i) {
        SCOPED_TRACE(i);
        const PortalSurface& expectedRecord = materialSystem.portalBounds[i % 3];
        EXPECT_EQ(stored[i].drawSurfID, i % 3);
        EXPECT_EQ(stored[i].distance, -1.0f);
        EXPECT_EQ(stored[i].boundingSphere.radius, expectedRecord.boundingSphere.radius);
    }
}

} // namespace
