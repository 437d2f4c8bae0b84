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
#include "engine/core/math/Matrix.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/material/GLBuffer.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/BuiltinShaderSources.h"
#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/BareGLProgram.h"
#include "engine/renderer/testing/ComputeTestProgram.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/sys/GLimp.h"

namespace {

using namespace Renderer::Test;

// The first info_player_deathmatch, eye height up.
constexpr float kSpawn[3] = {-576.0f, 192.0f, 152.0f + 26.0f};
// Yaw turns about the z axis, so 90 degrees looks along +y: FirstScene's forward row comes out as
// (0, 1, 0) and its left row as (-1, 0, 0), up to rounding.
constexpr float kSpawnYaw = 90.0f;

// Reads the buffer's first words back through the copy-read target, so the bindings that draws and
// dispatches use stay as they were. The buffer must hold at least that many words: GL refuses a
// longer read with an error, and the zeros the vector starts with would remain.
std::vector<uint32_t> StoredWords(GLBuffer& buffer, size_t words)
{
    std::vector<uint32_t> values(words);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.Id());
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(words * sizeof(uint32_t)), values.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return values;
}

// The size GL itself holds for the buffer, in bytes. A buffer that has a name but was given no
// storage answers 0, while the starting -1 remains if the query fails.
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
    // Static, so the program is made once, at the first stage set up, and each material points at
    // the same object for the rest of the run.
    static GLShader program("standIn", "standIn", true, 3, 0);
    program.std430Size = 4;
    material->shader = &program;
    // The stage kind plus one, so kind 0 still gives a number other than 0 and stages of different
    // kinds differ in their program.
    material->program = static_cast<uint32_t>(stage->stageType) + 1;
}

void StandInStages(shader_t* shader)
{
    if (!shader)
        return;
    for (shaderStage_t* stage = shader->stageList; stage != shader->stageEnd; ++stage) {
        stage->materialSetup = &SetUpStandIn;
        // Without a writer no stage data is written; DynamicMaterials' test puts its own writer
        // here after this has run.
        stage->materialDataWriter = nullptr;
    }
}

// Starts the renderer with the material system claimed, loads the map and swaps the stage
// callbacks, but draws nothing. A test calls FirstScene for generation to happen, and can still
// change stages or writers before that.
class AggressorMaterials : public StartedRenderer {
protected:
    AggressorMaterials()
        : StartedRenderer(RendererStart {Registration::ByTheTest})
    {
    }

    void SetUp() override
    {
        // Set before the renderer starts, so the level already holds for what start-up, map
        // loading and the first scene write to the log.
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
        // Begin runs the start calls, so the replaced one above must be in place first, and the
        // map can only be loaded into a started renderer.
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
            // The surface's own shader is read through here and must exist; the remap target and
            // the depth pre-pass shader may be null, which StandInStages skips.
            for (shader_t* drawn : {shader, shader->remapTarget, shader->depthPrepassShader})
                StandInStages(drawn);
        }
    }
    // Read by SetUp, when the fixture is fully constructed, so a derived fixture's override
    // decides the map.
    [[nodiscard]] virtual const char* Map() const { return "maps/aggressor.bsp"; }

    void TearDown() override
    {
        // The scene's commands run at the shut-down; without its programs the culling pass
        // stays out of them.
        GLimp_Config2().hasMaterialSystem = false;
        // Puts the default start calls back, since they outlive the fixture and a later test in
        // the process would otherwise claim the material system as well.
        Renderer::detail::StartCalls() = {};
        FS::PakPath::ClearPaks();
        StartedRenderer::TearDown();
    }

    // The first scene of the world, from the spawn point: generation runs before its view.
    std::string FirstScene(int width = 320, int height = 240, float fovY = 73.74f)
    {
        refdef_t refdef {};
        refdef.width = width;
        refdef.height = height;
        // The default angles belong together: at 320 x 240, 90 degrees across give 2 * atan(240 /
        // 320) = 73.74 degrees down. A caller with another aspect ratio passes its own fovY.
        refdef.fovX = 90.0f;
        refdef.fovY = fovY;
        std::copy(std::begin(kSpawn), std::end(kSpawn), refdef.viewOrigin);
        const float yaw = kSpawnYaw * std::numbers::pi_v<float> / 180.0f;
        // Rows are forward, left and up, built from the yaw alone, so the view is level.
        const float axis[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
        std::memcpy(refdef.viewAxis, axis, sizeof(axis));
        // Made before the frame begins, so that the text returned holds what generation logs while
        // the scene is rendered. Messages from loading the map are not in it.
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

// Each step is looked up from the start of the log, so the position is that of its first
// occurrence. "Generated " with its trailing space cannot match the "Generating" steps around it.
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
    // The counts read below come from generation, so the test stops here if the world was not
    // generated.
    ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
    const bspWorld_t& world = *R_WorldState().world;
    // The geometry check reads only the world's vertex and index buffers. It speaks for the
    // recorded commands because every material is first seen to draw from those two.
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
    // A descriptor is descriptorSize words: four floats for the sphere, centre then radius,
    // followed by slots that name its commands.
    const std::vector<uint32_t> stored = StoredWords(surfaceDescriptorsSSBO, static_cast<size_t>(descriptors) * size);
    // Four words a command times the 20 view-frame copies makes 80 words for each recorded
    // command.
    const std::vector<uint32_t> commands = StoredWords(surfaceCommandsSSBO, static_cast<size_t>(commandsCount) * 80);

    size_t checkedVertices = 0;
    for (uint32_t d = 0; d < descriptors; ++d) {
        SCOPED_TRACE(d);
        float sphere[4];
        std::memcpy(sphere, &stored[d * size], sizeof(sphere));
        // Slots are filled from the front, so the walk stops at the first 0 or at the descriptor's
        // end.
        for (uint32_t slot = 4; slot < size && stored[d * size + slot]; ++slot) {
            // A slot holds the command's number plus one, which leaves 0 free to mean empty. A
            // stored 8 is command 7, whose words are 28 to 31: the count is word 29 and the first
            // index word 30.
            const uint32_t command = stored[d * size + slot] - 1;
            ASSERT_LT(command, commandsCount);
            const uint32_t count = commands[command * 4 + 1];
            const uint32_t first = commands[command * 4 + 2];
            EXPECT_EQ(commands[command * 4], 0u) << "no command starts enabled";
            // Added as size_t so that a huge first index cannot wrap round to a small sum. It is
            // an ASSERT because the loop below reads the index array in this range.
            ASSERT_LE(static_cast<size_t>(first) + count, indexes.size());
            for (uint32_t k = first; k < first + count; ++k) {
                const float* p = &positions[static_cast<size_t>(indexes[k]) * 3];
                // The radius is tested against the distance from the centre in three dimensions;
                // positions are packed three floats a vertex, so index 5 starts at float 15.
                const float distance = std::hypot(p[0] - sphere[0], p[1] - sphere[1], p[2] - sphere[2]);
                ASSERT_LE(distance, sphere[3] + 0.01f) << "command " << command << " index " << k;
                ++checkedVertices;
            }
        }
    }
    // Guards against a pass with nothing checked, as when every descriptor has only empty slots.
    EXPECT_GT(checkedVertices, 0u);
    // The walk above reads commands of copy 0 only. Equality with it carries those findings over
    // to the copies of the other view-frames.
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
    // The buffer has its name from start-up but no data store, for which GL reports size 0.
    EXPECT_EQ(StoredSize(portalSurfacesSSBO), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Writes the values as they lie in memory, with no header, so the reading script has to be told
// the sizes. The stream is a temporary that closes at the end of the statement, and the file is
// complete before a script starts.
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
    // Taken before the dispatch, because the program changes the enabled words in place and the
    // script compares both states.
    const std::vector<uint32_t> before = StoredWords(surfaceCommandsSSBO, commandWords);
    std::vector<float> planes;
    for (int i = 0; i < 6; ++i) {
        const cplane_t& plane = tr.viewParms.frustums[0][i];
        // One plane fills one vec4, normal in xyz and distance in w, so the six make the 24 floats
        // that u_Frustum takes.
        planes.insert(planes.end(), {plane.normal[0], plane.normal[1], plane.normal[2], plane.dist});
    }

    GLuint program = LinkMaterialComputeProgram("cull_cp.glsl", materialSystem.maxStages);
    surfaceDescriptorsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    surfaceCommandsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    glUseProgram(program);
    // In commands, not words: frame 1 starts after the kMaxViews copies of frame 0, and view 0 is
    // the first of its own frame.
    const uint32_t offset = materialSystem.surfaceCommandsCount * kMaxViews;
    auto location = [program](const char* name) { return glGetUniformLocation(program, name); };
    // Rounded up, so a last batch that is only partly full still gets a group. One descriptor more
    // than a full batch makes two groups.
    const uint32_t groups = (descriptors + kBatchSize - 1) / kBatchSize;
    glUniform1ui(location("u_Frame"), 1);
    glUniform1ui(location("u_ViewID"), 0);
    glUniform1ui(location("u_TotalDrawSurfs"), descriptors);
    glUniform1ui(location("u_SurfaceCommandsOffset"), offset);
    // Portal groups would be numbered from just after the surface groups. With no portals, the
    // dispatch below ends where they would begin.
    glUniform1ui(location("u_FirstPortalGroup"), groups);
    glUniform1ui(location("u_TotalPortals"), 0);
    glUniform1i(location("u_UseFrustumCulling"), 1);
    glUniform1i(location("u_UseOcclusionCulling"), 0);
    glUniform4fv(location("u_Frustum"), 6, planes.data());
    glDispatchCompute(groups, 1, 1);
    // Makes the program's writes visible to glGetBufferSubData; without it the read-back could
    // still show the commands as they were before the pass.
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
    // Starts as a failure, so a script that did not run cannot pass for one that returned 0.
    int status = -1;
    const std::string report = FS::Test::RunCommand("/usr/bin/python3 " VEXMOR_SOURCE_DIR
                                                    "/src/engine/renderer/material/testdata/world_cull_reference.py "
            + dir + "/descriptors.u32 " + std::to_string(size) + " " + dir + "/planes.f32 " + dir + "/before.u32 "
            + dir + "/after.u32 " + std::to_string(offset) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << report;
}

// The culling pass of the spawn view at 1280 x 1024, live on what generation uploaded: the
// world's depth from the spawn point, drawn command by command with a flat program, is
// reduced into the pyramid; the cull, clear and compaction programs run over the generated
// descriptors, commands, batches and counters of view 0 of frame 1; numpy works out from the
// read-back buffers what each step should have left.
constexpr GLsizei kCullWidth = 1280;
// Both sides are multiples of 256, so they halve without remainder down to 5 x 4 at level 8. Level
// 9 is 2 x 2 and level 10 is 1 x 1.
constexpr GLsizei kCullHeight = 1024;
// floor(log2(1280)) + 1: 1280 x 1024 down to 1 x 1, through 5 x 4 and then 2 x 2.
constexpr int kPyramidLevels = 11;
// Frame 1 makes the offsets into commands and counters differ from 0, so results put in frame 0's
// part would show up as wrong.
constexpr uint32_t kCullFrame = 1;
// View-frames are numbered frame by frame, so view 0 of frame 1 follows frame 0's kMaxViews views.
// The same number picks the copy of the commands, the culled commands and the counters.
constexpr uint32_t kCullViewFrame = kMaxViews * kCullFrame;
// One row of kMaxCommandCounters for each view-frame, and a material's global id is its place in
// the row.
constexpr uint32_t kCounterWords = kMaxCommandCounters * kMaxViewFrames;

const char* const kFlatVertex = "#version 430 core\nlayout(location = 0) in vec3 position;\nuniform mat4 u_MVP;\n"
                                "void main() { gl_Position = u_MVP * vec4(position, 1.0); }\n";
// Writes no colour: the framebuffer has only a depth attachment, and depth comes from
// rasterization.
const char* const kFlatFragment = "#version 430 core\nvoid main() {}\n";

// Holds one rendered spawn view and the GL objects that run the culling steps on it by hand. The
// order matters: a depth draw fills m_depth, BuildPyramid reduces it, Cull sets the enabled words,
// ClearCounters and then Compact turn these into indirect draws, and DepthOfCompactedCommands
// draws them. A test may leave out steps whose results it does not use.
class SpawnViewCulling : public AggressorMaterials {
protected:
    void SetUp() override
    {
        AggressorMaterials::SetUp();
        // An ASSERT in the base SetUp returns only from that function, so without this check the
        // set-up would go on with no world or renderer behind it.
        if (HasFatalFailure())
            return;
        // The vertical angle that keeps the horizontal 90 degrees on the wider screen.
        const float fovY
            = 2.0f * std::atan(static_cast<float>(kCullHeight) / kCullWidth) * 180.0f / std::numbers::pi_v<float>;
        (void)FirstScene(kCullWidth, kCullHeight, fovY);
        ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
        const viewParms_t& view = tr.viewParms;
        for (int i = 0; i < 6; ++i) {
            const cplane_t& plane = view.frustums[0][i];
            m_planes.insert(m_planes.end(), {plane.normal[0], plane.normal[1], plane.normal[2], plane.dist});
        }
        std::memcpy(m_modelView, view.world.modelViewMatrix, sizeof(matrix_t));
        // Projection times model-view, kept by column, so it can be handed to GL without
        // transposing.
        MatrixMultiply(view.projectionMatrix, view.world.modelViewMatrix, m_mvp);
        // Elements 0 and 5 are the x and y scales of the projection. A standard perspective of 90
        // by 77.32 degrees gives 1 and 1280 / 1024 = 1.25.
        m_p00 = view.projectionMatrix[0];
        m_p11 = view.projectionMatrix[5];
        // The compute programs are linked with the near plane the start defines by default.
        ASSERT_EQ(view.zNear, 3.0f);

        // Kept so that EndDepth and TearDown can put back the bindings the renderer believes are
        // current.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_previousFramebuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_previousVertexArray);
        glGenTextures(1, &m_depth);
        glBindTexture(GL_TEXTURE_2D, m_depth);
        // 32-bit float depth, so the values rasterized, reduced and read back as floats are the
        // same ones, with no conversion to fixed point between them.
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT32F, kCullWidth, kCullHeight);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenTextures(1, &m_pyramid);
        glBindTexture(GL_TEXTURE_2D, m_pyramid);
        // A colour format, because image stores cannot write to depth textures. The full chain is
        // allocated at once, since each level is bound as an image on its own.
        glTexStorage2D(GL_TEXTURE_2D, kPyramidLevels, GL_R32F, kCullWidth, kCullHeight);
        // A sampled lookup returns one texel of one level. With a filter that ignores mipmaps, it
        // would get level 0 whatever level was asked for.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_depth, 0);
        // There is no colour attachment, so drawing and reading colour are switched off to match.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

        const bspWorld_t& world = *R_WorldState().world;
        const vboAttributeLayout_t& position = world.vbo->attribs[ATTR_INDEX_POSITION];
        glGenVertexArrays(1, &m_vertexArray);
        glBindVertexArray(m_vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, world.vbo->vertexesVBO);
        // The layout comes from the world's vertex buffer, and location 0 is the one the flat
        // vertex shader declares. The call also ties the attribute to the buffer bound at this
        // moment.
        glVertexAttribPointer(0, static_cast<GLint>(position.numComponents), position.componentType, position.normalize,
            static_cast<GLsizei>(position.stride), reinterpret_cast<const void*>(static_cast<uintptr_t>(position.ofs)));
        glEnableVertexAttribArray(0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, world.ibo->indexesVBO);
        // The vertex array is released before anything else is done to the index binding, which is
        // part of its state. The array buffer can be unbound afterwards, because the attribute
        // already refers to it.
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);

        m_flat = LinkBareProgram(kFlatVertex, kFlatFragment, {});
        m_cull = LinkMaterialComputeProgram("cull_cp.glsl", materialSystem.maxStages);
        m_compact = LinkMaterialComputeProgram("processSurfaces_cp.glsl", materialSystem.maxStages);
        m_clear = LinkMaterialComputeProgram("clearSurfaces_cp.glsl", materialSystem.maxStages);
        // The built-in source is looked up by name and gets its version directive here, which has
        // to come first in a GLSL source.
        const std::string* reduction = GLSL_FindBuiltinShader("depthReduction_cp.glsl");
        ASSERT_NE(reduction, nullptr);
        m_reduce = LinkComputeProgram("#version 430 core\n" + *reduction, "depthReduction_cp.glsl");
    }

    void TearDown() override
    {
        // The renderer's caches trust the bindings they left.
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_previousFramebuffer));
        glBindVertexArray(static_cast<GLuint>(m_previousVertexArray));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        // These names are 0 if SetUp stopped before making them. GL ignores deletion of 0, so this
        // runs equally well after a set-up that failed halfway.
        for (GLuint program : {m_flat, m_cull, m_compact, m_clear, m_reduce})
            glDeleteProgram(program);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteTextures(1, &m_depth);
        glDeleteTextures(1, &m_pyramid);
        // Last, because the GL objects above must be deleted while the renderer is still up.
        AggressorMaterials::TearDown();
    }

    // Sets each state that the depth result depends on, since the renderer's scene ran before and
    // left its own. Face culling, scissor and polygon offset are off, so a fragment's depth
    // depends only on the triangle and the matrix.
    void BeginDepth()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, kCullWidth, kCullHeight);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_DEPTH_TEST);
        // Keeps the nearest fragment at each pixel, so the finished buffer does not depend on the
        // order of the draws. This lets compacted draws be compared with draws in recording order.
        glDepthFunc(GL_LESS);
        // Has to come before the clear, which obeys the depth mask and would otherwise leave the
        // old values.
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        glUseProgram(m_flat);
        glUniformMatrix4fv(glGetUniformLocation(m_flat, "u_MVP"), 1, GL_FALSE, m_mvp);
        glBindVertexArray(m_vertexArray);
    }

    // Reads the depth image, bottom row first, while the test's framebuffer is still bound, and
    // only then gives the renderer's framebuffer back. The texture keeps its contents for
    // BuildPyramid.
    std::vector<float> EndDepth()
    {
        glBindVertexArray(0);
        std::vector<float> depth(static_cast<size_t>(kCullWidth) * kCullHeight);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, kCullWidth, kCullHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_previousFramebuffer));
        return depth;
    }

    // Every command generation recorded, one draw each.
    std::vector<float> DepthOfEveryCommand()
    {
        BeginDepth();
        for (const MaterialPack& pack : materialSystem.materialPacks) {
            for (const Material& material : pack.materials) {
                // The first index is a count of 32-bit indexes, while the draw takes a byte
                // offset: first index 300 becomes 1200.
                for (const Material::DrawCommand& command : material.drawCommands)
                    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(command.count), GL_UNSIGNED_INT,
                        reinterpret_cast<const void*>(static_cast<uintptr_t>(command.firstIndex) * 4));
            }
        }
        return EndDepth();
    }

    // Each material's compacted commands of the culled view-frame, one indirect-count draw
    // at the offsets the frame drawing uses.
    std::vector<float> DepthOfCompactedCommands()
    {
        BeginDepth();
        culledCommandsBuffer.BindBuffer(GL_DRAW_INDIRECT_BUFFER);
        // The draw count comes from this buffer on the GPU, so the CPU does not learn how many
        // commands survived.
        atomicCommandCountersBuffer.BindBuffer(GL_PARAMETER_BUFFER_ARB);
        // Indirect draws fetch commands and counts outside any shader, so the compaction's writes
        // need this barrier before they can be used.
        glMemoryBarrier(GL_COMMAND_BARRIER_BIT);
        for (const MaterialPack& pack : materialSystem.materialPacks) {
            for (const Material& material : pack.materials) {
                // The byte offset of the material's first culled command: its view-frame's copy,
                // then its first batch, at 20 bytes for the five words of an indexed indirect
                // draw. With 1000 commands and batch offset 0, view-frame 10 starts at 10 * 1000 *
                // 20 = 200000.
                const auto commands = static_cast<uintptr_t>(kCullViewFrame * materialSystem.surfaceCommandsCount
                                          + material.surfaceCommandBatchOffset * kBatchSize)
                    * 20;
                // The byte offset of the material's counter. With 64 counters a view-frame, global
                // id 3 in view-frame 10 is word 643, at byte 2572.
                const auto counter
                    = static_cast<GLintptr>((kCullViewFrame * kMaxCommandCounters + material.globalID) * 4);
                // The recorded number of commands is the upper limit, and the counter lowers it to
                // what was kept. Stride 0 means the commands lie packed one after another.
                glMultiDrawElementsIndirectCountARB(GL_TRIANGLES, GL_UNSIGNED_INT,
                    reinterpret_cast<const void*>(commands), counter, static_cast<GLsizei>(material.drawCommandCount),
                    0);
            }
        }
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
        glBindBuffer(GL_PARAMETER_BUFFER_ARB, 0);
        return EndDepth();
    }

    // The pyramid of the depth texture, every level read back one after the other.
    std::vector<float> BuildPyramid()
    {
        glUseProgram(m_reduce);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_depth);
        glUniform1i(glGetUniformLocation(m_reduce, "depthTextureInitial"), 0);
        uint32_t width = kCullWidth;
        uint32_t height = kCullHeight;
        // Level 0 is copied from the depth texture; each later level reads the one before it, so
        // the levels have to be made in this order.
        for (int level = 0; level < kPyramidLevels; ++level) {
            if (level > 0) {
                // The same halving GL uses for mipmap sizes: 5 becomes 2, and a side that has
                // reached 1 stays there.
                width = std::max(width / 2, 1u);
                height = std::max(height / 2, 1u);
                glBindImageTexture(1, m_pyramid, level - 1, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
            }
            glBindImageTexture(2, m_pyramid, level, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
            glUniform1i(glGetUniformLocation(m_reduce, "u_InitialDepthLevel"), level == 0);
            glUniform1ui(glGetUniformLocation(m_reduce, "u_ViewWidth"), width);
            glUniform1ui(glGetUniformLocation(m_reduce, "u_ViewHeight"), height);
            // One group for every 8 x 8 texels, rounded up. Level 0 takes 160 x 128 groups, and
            // the 5 x 4 level still gets one.
            glDispatchCompute((width + 7) / 8, (height + 7) / 8, 1);
            // The writes are next read in three ways: as an image by the following level, as a
            // texture by the culling program, and by glGetTexImage below. Each has its own barrier
            // bit.
            glMemoryBarrier(
                GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
        }
        // The levels follow each other without headers, so a reader finds them from the sizes
        // alone: level 1 starts at float 1280 * 1024 = 1310720.
        std::vector<float> levels;
        glBindTexture(GL_TEXTURE_2D, m_pyramid);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        for (int level = 0; level < kPyramidLevels; ++level) {
            GLint levelWidth = 0;
            GLint levelHeight = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &levelWidth);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &levelHeight);
            std::vector<float> texels(static_cast<size_t>(levelWidth) * levelHeight);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_FLOAT, texels.data());
            levels.insert(levels.end(), texels.begin(), texels.end());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return levels;
    }

    // Runs the culling program over all descriptors and writes the enabled words of view 0 of
    // frame 1. With occlusion on, BuildPyramid must have run first, since the pyramid's levels
    // hold nothing defined until then.
    void Cull(bool frustum, bool occlusion)
    {
        surfaceDescriptorsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
        surfaceCommandsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
        glUseProgram(m_cull);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_pyramid);
        auto location = [this](const char* name) { return glGetUniformLocation(m_cull, name); };
        const uint32_t groups = (materialSystem.totalDrawSurfs + kBatchSize - 1) / kBatchSize;
        glUniform1i(location("depthImage"), 0);
        glUniform1ui(location("u_Frame"), kCullFrame);
        glUniform1ui(location("u_ViewID"), 0);
        glUniform1ui(location("u_TotalDrawSurfs"), materialSystem.totalDrawSurfs);
        glUniform1ui(location("u_SurfaceCommandsOffset"), CommandsOffset());
        glUniform1ui(location("u_FirstPortalGroup"), groups);
        glUniform1ui(location("u_TotalPortals"), 0);
        glUniform1i(location("u_UseFrustumCulling"), frustum);
        glUniform1i(location("u_UseOcclusionCulling"), occlusion);
        // The same point FirstScene put the view at, and so the one that the matrix and planes
        // belong to.
        glUniform3fv(location("u_CameraPosition"), 1, kSpawn);
        glUniformMatrix4fv(location("u_ModelViewMatrix"), 1, GL_FALSE, m_modelView);
        glUniform1ui(location("u_ViewWidth"), kCullWidth);
        glUniform1ui(location("u_ViewHeight"), kCullHeight);
        glUniform1f(location("u_P00"), m_p00);
        glUniform1f(location("u_P11"), m_p11);
        glUniform4fv(location("u_Frustum"), 6, m_planes.data());
        glDispatchCompute(groups, 1, 1);
        // The storage bit is for Compact, which reads the enabled words in a shader; the update
        // bit is for tests that read them back.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
        glBindTexture(GL_TEXTURE_2D, 0);
        surfaceDescriptorsSSBO.UnBindBufferBase(GL_SHADER_STORAGE_BUFFER);
        surfaceCommandsSSBO.UnBindBufferBase(GL_SHADER_STORAGE_BUFFER);
    }

    // Every counter set to a word of its own, none of them 0.
    static std::vector<uint32_t> FillCounters()
    {
        std::vector<uint32_t> words(kCounterWords);
        // Distinct values from 0x5000 up, so a counter that was skipped, cleared by mistake or
        // written by another frame's clear can be told by its value.
        for (uint32_t i = 0; i < kCounterWords; ++i)
            words[i] = 0x5000 + i;
        atomicCommandCountersBuffer.BindBuffer(GL_COPY_WRITE_BUFFER);
        uint32_t* mapped = atomicCommandCountersBuffer.MapBufferRange(GL_COPY_WRITE_BUFFER);
        std::copy(words.begin(), words.end(), mapped);
        // The flush covers every word written and comes before the unmapping, after which the
        // range can no longer be flushed.
        atomicCommandCountersBuffer.FlushMappedRange(0, kCounterWords);
        atomicCommandCountersBuffer.UnmapBuffer();
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        return words;
    }

    void ClearCounters(uint32_t frame)
    {
        atomicCommandCountersBuffer.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
        glUseProgram(m_clear);
        glUniform1ui(glGetUniformLocation(m_clear, "u_Frame"), frame);
        // One group for each view, while u_Frame selects whose counters they clear, so the other
        // frame's stay.
        glDispatchCompute(kMaxViews, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
        atomicCommandCountersBuffer.UnBindBufferBase(GL_SHADER_STORAGE_BUFFER);
    }

    // Gathers the enabled commands of each batch into the culled buffer and counts them per
    // material. Cull must have set the enabled words, and ClearCounters must have run for this
    // frame, or the counts would go on from old values.
    void Compact()
    {
        surfaceCommandsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
        culledCommandsBuffer.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
        surfaceBatchesUBO.BindBufferBase(GL_UNIFORM_BUFFER);
        atomicCommandCountersBuffer.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
        glUseProgram(m_compact);
        glUniform1ui(glGetUniformLocation(m_compact, "u_Frame"), kCullFrame);
        glUniform1ui(glGetUniformLocation(m_compact, "u_ViewID"), 0);
        glUniform1ui(glGetUniformLocation(m_compact, "u_SurfaceCommandsOffset"), CommandsOffset());
        // One group for each batch generation laid out, so the work follows the recorded commands
        // and not how many are enabled.
        glDispatchCompute(materialSystem.totalBatchCount, 1, 1);
        // Results are used three ways afterwards: by shaders, by read-back and as the source of
        // indirect draws.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        for (GLBuffer* buffer : {&surfaceCommandsSSBO, &culledCommandsBuffer, &atomicCommandCountersBuffer})
            buffer->UnBindBufferBase(GL_SHADER_STORAGE_BUFFER);
        surfaceBatchesUBO.UnBindBufferBase(GL_UNIFORM_BUFFER);
    }

    // In commands; the programs take it as a start and add a command's number within the
    // view-frame.
    [[nodiscard]] static uint32_t CommandsOffset() { return materialSystem.surfaceCommandsCount * kCullViewFrame; }
    // Four words a command in 20 view-frame copies, the whole buffer and not just the culled part.
    [[nodiscard]] static size_t CommandWords() { return static_cast<size_t>(materialSystem.surfaceCommandsCount) * 80; }
    [[nodiscard]] static std::vector<uint32_t> Descriptors()
    {
        return StoredWords(
            surfaceDescriptorsSSBO, static_cast<size_t>(materialSystem.totalDrawSurfs) * materialSystem.descriptorSize);
    }

    // Runs one of the reference scripts of testdata on files of the scratch directory.
    static void ExpectReference(const std::string& script, const std::string& arguments)
    {
        // Only an exit code of 0 passes, so the starting -1 counts as a failure if no script ran.
        int status = -1;
        const std::string report
            = FS::Test::RunCommand("/usr/bin/python3 " VEXMOR_SOURCE_DIR "/src/engine/renderer/material/testdata/"
                    + script + " " + arguments + " 2>&1",
                &status);
        EXPECT_EQ(status, 0) << report;
        // Printed on success too, so the script's report can be read in the test's output.
        std::printf("%s: %s", script.c_str(), report.c_str());
    }

    // Six planes of four floats, in the order of the view's frustum.
    std::vector<float> m_planes;
    matrix_t m_modelView {};
    matrix_t m_mvp {};
    float m_p00 = 0.0f;
    float m_p11 = 0.0f;
    // The bindings found at set-up; 0, the default object, if set-up did not get that far.
    GLint m_previousFramebuffer = 0;
    GLint m_previousVertexArray = 0;
    GLuint m_depth = 0;
    GLuint m_pyramid = 0;
    GLuint m_framebuffer = 0;
    GLuint m_vertexArray = 0;
    GLuint m_flat = 0;
    GLuint m_cull = 0;
    GLuint m_compact = 0;
    GLuint m_clear = 0;
    GLuint m_reduce = 0;
    // A member, so the directory lasts as long as the fixture and its files are there for each
    // script a test runs.
    ScratchDir m_scratch;
};

// The pyramid of the spawn view's depth: level 0 is the depth image and every further level
// numpy's max reduction, the odd sides on the way (5 x 4 to 2 x 2 takes the fifth column)
// included. Then the main view culled by frustum and pyramid: numpy recomputes each kept
// sphere's rectangle, level, texels and depth test from the read-back pyramid, and a sphere
// reaching before the near plane is never hidden.
TEST_F(SpawnViewCulling, ThePyramidKeepsTheFarthestDepthAndHidesWhatLiesBehindIt)
{
    // Fills m_depth, which BuildPyramid then reduces; the returned copy is what the script holds
    // level 0 against.
    const std::vector<float> depth = DepthOfEveryCommand();
    const std::vector<float> pyramid = BuildPyramid();
    const std::vector<uint32_t> before = StoredWords(surfaceCommandsSSBO, CommandWords());
    Cull(true, true);
    const std::vector<uint32_t> after = StoredWords(surfaceCommandsSSBO, CommandWords());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::string dir = m_scratch.Path();
    WriteFile(dir + "/depth.f32", depth);
    WriteFile(dir + "/pyramid.f32", pyramid);
    ExpectReference("depth_pyramid_reference.py",
        dir + "/depth.f32 " + std::to_string(kCullWidth) + " " + std::to_string(kCullHeight) + " " + dir
            + "/pyramid.f32");

    // The file holds 19 floats: the 16 of the model-view matrix, the two projection scales and the
    // near distance, which SetUp has checked to be 3.
    std::vector<float> view(m_modelView, m_modelView + 16);
    view.insert(view.end(), {m_p00, m_p11, 3.0f});
    WriteFile(dir + "/descriptors.u32", Descriptors());
    WriteFile(dir + "/planes.f32", m_planes);
    WriteFile(dir + "/view.f32", view);
    WriteFile(dir + "/before.u32", before);
    WriteFile(dir + "/after.u32", after);
    ExpectReference("world_occlusion_reference.py",
        dir + "/descriptors.u32 " + std::to_string(materialSystem.descriptorSize) + " " + dir + "/planes.f32 " + dir
            + "/view.f32 " + dir + "/pyramid.f32 " + std::to_string(kCullWidth) + " " + std::to_string(kCullHeight)
            + " " + dir + "/before.u32 " + dir + "/after.u32 " + std::to_string(CommandsOffset()));
}

// The counter clear of either frame zeroes that frame's 640 counters and no other word.
TEST_F(SpawnViewCulling, TheCounterClearZeroesOneFramesCountersOnly)
{
    for (uint32_t frame = 0; frame < kMaxFrames; ++frame) {
        SCOPED_TRACE(frame);
        // Filled anew for each frame, because the clear of the frame before has left zeros that
        // would hide a clear reaching too far.
        std::vector<uint32_t> expected = FillCounters();
        ClearCounters(frame);
        // With ten views of 64 counters, frame 0 covers words 0 to 639 and frame 1 words 640 to
        // 1279. The comparison below takes in the whole buffer, so a stray write in the other half
        // fails too.
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(frame * kMaxViews * kMaxCommandCounters),
            kMaxViews * kMaxCommandCounters, 0u);
        EXPECT_EQ(StoredWords(atomicCommandCountersBuffer, kCounterWords), expected);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Frustum culling only: each material's counter of the view-frame is numpy's count of its
// enabled commands, and its compacted commands, from its first batch on, are those commands
// as indirect draws; drawn through the indirect-count call they leave the very depth buffer
// that drawing every command leaves. With both culling settings off every command stays.
TEST_F(SpawnViewCulling, TheCompactedCommandsDrawWhatEveryCommandDraws)
{
    const std::vector<float> everything = DepthOfEveryCommand();
    // No pyramid has been built in this test, so occlusion stays off.
    Cull(true, false);
    (void)FillCounters();
    // The counters were filled with values other than 0 just before, so the zeros the script
    // expects can only come from this clear.
    ClearCounters(kCullFrame);
    const std::vector<uint32_t> cleared = StoredWords(atomicCommandCountersBuffer, kCounterWords);
    Compact();
    const std::vector<uint32_t> commands = StoredWords(surfaceCommandsSSBO, CommandWords());
    const std::vector<uint32_t> counters = StoredWords(atomicCommandCountersBuffer, kCounterWords);
    // Five words a draw command in 20 view-frame copies makes 100 words for each recorded command.
    const std::vector<uint32_t> culled
        = StoredWords(culledCommandsBuffer, static_cast<size_t>(materialSystem.surfaceCommandsCount) * 100);
    // The whole uniform block: 32768 bytes are 8192 words.
    const std::vector<uint32_t> batches = StoredWords(surfaceBatchesUBO, 8192);
    const std::vector<float> compacted = DepthOfCompactedCommands();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::string dir = m_scratch.Path();
    WriteFile(dir + "/commands.u32", commands);
    WriteFile(dir + "/cleared.u32", cleared);
    WriteFile(dir + "/counters.u32", counters);
    WriteFile(dir + "/culled.u32", culled);
    WriteFile(dir + "/batches.u32", batches);
    ExpectReference("world_compaction_reference.py",
        dir + "/commands.u32 " + dir + "/batches.u32 " + std::to_string(materialSystem.totalBatchCount) + " " + dir
            + "/cleared.u32 " + dir + "/counters.u32 " + dir + "/culled.u32 " + std::to_string(kCullViewFrame));

    uint32_t drawn = 0;
    uint32_t recorded = 0;
    for (const MaterialPack& pack : materialSystem.materialPacks) {
        for (const Material& material : pack.materials) {
            drawn += counters[kCullViewFrame * kMaxCommandCounters + material.globalID];
            recorded += material.drawCommandCount;
        }
    }
    // Together with the next check this rules out the two cases in which the depth comparison
    // would say little: nothing drawn, or nothing culled.
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, recorded) << "the view culls something";
    ASSERT_EQ(compacted.size(), everything.size());
    // Compared bit for bit. Both images come from the same program, matrix and vertices, and a
    // command the frustum rejects has no fragment in the view, so even rounding has to agree.
    EXPECT_EQ(std::memcmp(compacted.data(), everything.data(), everything.size() * sizeof(float)), 0);
    // A pixel that nothing covered keeps the clear value 1.0. If every pixel had it, two empty
    // images would compare equal.
    EXPECT_NE(std::count(everything.begin(), everything.end(), 1.0f), static_cast<std::ptrdiff_t>(everything.size()))
        << "the world is in view";

    // The whole chain again on the same buffers. With both tests off each command is enabled, so
    // each counter has to reach its material's full number of commands; the clear in between
    // removes the first run's counts.
    Cull(false, false);
    ClearCounters(kCullFrame);
    Compact();
    const std::vector<uint32_t> kept = StoredWords(atomicCommandCountersBuffer, kCounterWords);
    for (const MaterialPack& pack : materialSystem.materialPacks) {
        for (const Material& material : pack.materials)
            EXPECT_EQ(kept[kCullViewFrame * kMaxCommandCounters + material.globalID], material.drawCommandCount)
                << material.globalID;
    }
}

// Marks the stage's block with the round of writing: generation is round 1.
uint32_t writingRound = 1;
// Takes the place of a stage's data writer. The surface handed in has to be one of the material
// system's records, because its stage data is reached through MaterialSurface::Of.
void MarkBlock(uint32_t* words, Material*, drawSurf_t* surface, uint32_t stageIndex)
{
    const MaterialSurfaceStage& stage = MaterialSurface::Of(surface).stages[stageIndex];
    // Offsets count blocks of four words, so offset 5 is word 20. In round 2, stage 3 leaves 203
    // there. For a dynamic stage the offset is relative to the words passed in.
    words[4 * stage.materialsSSBOOffset] = writingRound * 100 + stageIndex;
}

// The same fixture on another map; its test asserts that the map has dynamic surfaces, without
// which it would prove nothing.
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
    // Raised after generation and before the rewrite, so a mark of 200 or more can only come from
    // the rewrite.
    writingRound = 2;
    materialSystem.RewriteDynamicSurfaces();
    const uint32_t dynamicStart = materialSystem.dynamicDrawSurfsOffset;
    // Offset and size are in words, so this reads from the start of the static blocks to the end
    // of the dynamic region.
    const std::vector<uint32_t> words = StoredWords(materialsSSBO, dynamicStart + materialSystem.dynamicDrawSurfsSize);
    size_t dynamicStages = 0;
    for (const MaterialSurface& record : materialSystem.materialSurfaces) {
        for (uint32_t s = 0; s < kMaxMaterialSurfaceStages; ++s) {
            const MaterialSurfaceStage& stage = record.stages[s];
            // A stage that was not put into a material has no block, and its offset is just the
            // initial 0.
            if (!stage.drawn)
                continue;
            // A dynamic stage's offset counts from the start of the dynamic region. With that
            // region at word 400, offset 5 is word 420 for a dynamic stage and word 20 for a
            // static one.
            const uint32_t word = 4 * stage.materialsSSBOOffset + (stage.dynamic ? dynamicStart : 0);
            ASSERT_LT(word, words.size());
            // Stage 2 has to read 202 if dynamic and 102 if static. A static block at 202 would
            // mean that the rewrite reached outside its region.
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
        // The length test keeps the subtraction from wrapping on names shorter than the suffix,
        // and drops a file named only ".bsp".
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".bsp") == 0)
            maps.push_back("maps/" + file);
    }
    // Fixes the number of maps found, so a missing pak cannot quietly shorten the run.
    ASSERT_EQ(maps.size(), 45u);
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        // SetUp has already started a renderer with a map, so each round takes it down, empties
        // the hunk and starts again. The replaced start call is still installed, so the material
        // system is claimed each time.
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
        // Exactly one of the two flags must be set: the world was either generated or refused.
        EXPECT_NE(materialSystem.generatedWorldCommandBuffer, materialSystem.worldRefused);
        // The counters have kMaxCommandCounters words a view-frame, indexed by global id, so more
        // materials would run into the next view-frame's row.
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
    // Drops the line end of the tool's output. Left in, it would break the one-line edit put
    // together below.
    hex.erase(hex.find_last_not_of(" \n") + 1);
    std::string name = "textures/liquids/refwater";
    // Padded with zeros to the full name field, so nothing of a longer old name is left behind the
    // new one.
    name.resize(64, '\0');
    // Two hex digits a byte make 144 digits a record, so entry 10 starts at digit 1440.
    constexpr size_t kRecordHex = 72 * 2;
    for (size_t i = 0; i < name.size(); ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // Made unsigned before the shift, so a byte above 127 could not give a negative index into
        // the digits.
        const auto byte = static_cast<unsigned char>(name[i]);
        // High digit first: the leading 't', 0x74, becomes "74" at digits 1440 and 1441. Only the
        // name's 64 bytes change, and the record's last 8 stay.
        hex[10 * kRecordHex + 2 * i] = kDigits[byte >> 4];
        hex[10 * kRecordHex + 2 * i + 1] = kDigits[byte & 15];
    }
    return "portal shaders.bytes=" + hex + "\n";
}

class AggressorPortalCopy : public AggressorMaterials {
protected:
    void SetUp() override
    {
        // Before the base SetUp, which already loads the map that Map names, and that map exists
        // only as this copy.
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
    // Three portals in 20 view-frames are 60 records of 32 bytes.
    EXPECT_EQ(StoredSize(portalSurfacesSSBO), 1920);
    // The records are read through the mapping below, so the buffer has to be mapped still.
    ASSERT_TRUE(portalSurfacesSSBO.mapped);
    const struct {
        float origin[3];
        float radius;
    } expected[] = {{{-329.806f, 306.064f, 256.0f}, 388.959f}, {{-96.0f, -216.0f, 432.0f}, 32.985f},
        {{-501.333f, 350.667f, 80.0f}, 511.446f}};
    std::vector<bool> found(3, false);
    // The portals may come in any order, so each one marks the expected sphere it matches, and in
    // the end all three must be marked.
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
    // Each view-frame holds the portals in the order of portalBounds. Record 7 is thus portal 1 of
    // view-frame 2, since 7 % 3 is 1.
    for (uint32_t i = 0; i < 3 * kMaxViewFrames; ++i) {
        SCOPED_TRACE(i);
        const PortalSurface& expectedRecord = materialSystem.portalBounds[i % 3];
        EXPECT_EQ(stored[i].drawSurfID, i % 3);
        EXPECT_EQ(stored[i].distance, -1.0f);
        EXPECT_EQ(stored[i].boundingSphere.radius, expectedRecord.boundingSphere.radius);
    }
}

} // namespace
