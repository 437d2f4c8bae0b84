/*
 * Runs the material buffers against a real GL context and checks them through GL's own queries,
 * read-backs and error state. The fixture starts the renderer with the material system enabled and
 * resets all buffers before shutting it down, because buffers and material system are globals that
 * outlive a test. The tests go from names, through storage, mapping, flushing and fencing, to the
 * portal read-back that relies on the area ring, and end with renderer shut-down. Most steps bind
 * a buffer first, since the queries and storage calls act on the bound target.
 */
#include "engine/renderer/material/GLBuffer.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"
#include "engine/sys/GLimp.h"

namespace {

using Sys::detail::DropMessage;

// The value starts at -1 because a failed query leaves it untouched, and 0 could pass for a real
// answer.
GLint Parameter(GLenum target, GLenum parameter)
{
    GLint value = -1;
    glGetBufferParameteriv(target, parameter, &value);
    return value;
}

// Reads from word 0 of the buffer bound to target. GL refuses this for a buffer with a
// non-persistent mapping, so the callers unmap first.
std::vector<uint32_t> Stored(GLenum target, size_t words)
{
    std::vector<uint32_t> values(words);
    glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(words * sizeof(uint32_t)), values.data());
    return values;
}

// Each test a process of its own under the test command's display (llvmpipe), with the
// material system claimed at the start so that its buffers are named: llvmpipe lacks only
// bindless textures of what it needs, and buffers need none.
class MaterialBufferObjects : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        // The hook has to be in place before the base SetUp starts the renderer.
        Renderer::detail::StartCalls().initGPUShaders = [] { GLimp_Config2().hasMaterialSystem = true; };
        Renderer::Test::StartedRenderer::SetUp();
    }
    void TearDown() override
    {
        // The buffers are reset while their GL names still exist, as Reset binds a mapped buffer
        // by name to unmap it.
        for (GLBuffer* buffer : MaterialBuffers())
            buffer->Reset();
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        Renderer::Test::StartedRenderer::TearDown();
        // Puts the start calls back to their defaults, removing the hook that SetUp installed.
        Renderer::detail::StartCalls() = {};
    }
};

TEST_F(MaterialBufferObjects, EachBufferHasItsNameAndTheStartsGLName)
{
    std::vector<std::string> names;
    for (const GLBuffer* buffer : MaterialBuffers()) {
        names.push_back(buffer->name);
        // No claim is made about the GL name of "debug"; the other seven must have one.
        if (names.back() != "debug") {
            EXPECT_NE(buffer->Id(), 0u) << buffer->name;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string> {"materials", "surfaceDescriptors", "surfaceCommands",
                         "culledCommands", "surfaceBatches", "atomicCommandCounters", "portalSurfaces", "debug"}));
}

// The read-back of the portal ratings: immutable storage mapped once for reading, for good,
// one fence per frame area.
TEST_F(MaterialBufferObjects, PortalSurfacesStayReadMappedWithAFencePerArea)
{
    // Sixteen words fill two areas of eight, so the mapping can be compared with them in full.
    const std::vector<uint32_t> initial = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    portalSurfacesSSBO.BindBuffer(GL_SHADER_STORAGE_BUFFER);
    portalSurfacesSSBO.BufferStorage(GL_SHADER_STORAGE_BUFFER, 8, 2, initial.data());
    uint32_t* words = portalSurfacesSSBO.MapBufferRange(GL_SHADER_STORAGE_BUFFER);
    ASSERT_NE(words, nullptr);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, portalSurfacesSSBO.Id());
    EXPECT_EQ(Parameter(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE), GL_TRUE);
    // 0x41 is GL_MAP_READ_BIT (0x1) with GL_MAP_PERSISTENT_BIT (0x40): the storage flags and the
    // access flags agree because this buffer's mapFlags is 0.
    EXPECT_EQ(Parameter(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_STORAGE_FLAGS), 0x41);
    EXPECT_EQ(Parameter(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_ACCESS_FLAGS), 0x41);
    // 8 words x 2 areas x 4 bytes.
    EXPECT_EQ(Parameter(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE), 64);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 16), initial);
    EXPECT_EQ(portalSurfacesSSBO.MapBufferRange(GL_SHADER_STORAGE_BUFFER), words) << "a second map";
    EXPECT_EQ(portalSurfacesSSBO.syncs.size(), 2u);

    // The third step returns to area 0 and replaces the fence from the first step without a wait
    // between them. Afterwards the current area is 1.
    for (uint64_t area : {0u, 1u, 0u}) {
        SCOPED_TRACE(area);
        EXPECT_EQ(portalSurfacesSSBO.area, area);
        portalSurfacesSSBO.FenceAreaAndAdvance();
        EXPECT_NE(portalSurfacesSSBO.syncs[area], nullptr);
    }
    // Waits on area 1, whose fence came from the second step; area 0 keeps its newer one.
    portalSurfacesSSBO.WaitForArea();
    EXPECT_EQ(portalSurfacesSSBO.syncs[1], nullptr) << "a signalled fence goes";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With explicit flushing what was flushed is what the GPU reads; with an invalidated range
// only the range is mapped.
TEST_F(MaterialBufferObjects, WrittenWordsReadBack)
{
    surfaceCommandsSSBO.BindBuffer(GL_SHADER_STORAGE_BUFFER);
    surfaceCommandsSSBO.BufferStorage(GL_SHADER_STORAGE_BUFFER, 80, 1, nullptr);
    uint32_t* commands = surfaceCommandsSSBO.MapBufferRange(GL_SHADER_STORAGE_BUFFER);
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(Parameter(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_ACCESS_FLAGS), GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT);
    for (uint32_t i = 0; i < 80; ++i)
        commands[i] = i * 3;
    // With GL_MAP_FLUSH_EXPLICIT_BIT, words that are not flushed before unmapping have undefined
    // contents in the buffer.
    surfaceCommandsSSBO.FlushMappedRange(0, 80);
    surfaceCommandsSSBO.UnmapBuffer();
    EXPECT_FALSE(surfaceCommandsSSBO.mapped);
    std::vector<uint32_t> stored = Stored(GL_SHADER_STORAGE_BUFFER, 80);
    for (uint32_t i = 0; i < 80; ++i)
        ASSERT_EQ(stored[i], i * 3) << i;

    materialsSSBO.BindBuffer(GL_SHADER_STORAGE_BUFFER);
    // BufferData makes a mutable store and leaves areaSize and areaCount alone, so the mapping
    // below has to name its range: words 12 to 15 of 16.
    materialsSSBO.BufferData(GL_SHADER_STORAGE_BUFFER, 16, nullptr, GL_DYNAMIC_DRAW);
    uint32_t* dynamic = materialsSSBO.MapBufferRange(GL_SHADER_STORAGE_BUFFER, 12, 4);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(Parameter(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_ACCESS_FLAGS), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    EXPECT_EQ(Parameter(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_USAGE), GL_DYNAMIC_DRAW);
    const uint32_t written[4] = {7, 8, 9, 10};
    std::memcpy(dynamic, written, sizeof(written));
    materialsSSBO.UnmapBuffer();
    stored = Stored(GL_SHADER_STORAGE_BUFFER, 16);
    // Only the last four words are compared, since the first twelve were never given a value.
    EXPECT_EQ(std::vector<uint32_t>(stored.begin() + 12, stored.end()), (std::vector<uint32_t> {7, 8, 9, 10}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Matches the signature of glClientWaitSync and reports a timeout at once, so the test need not
// sit through the ten seconds of syncTimeout.
GLenum TimesOut(GLsync, GLbitfield, GLuint64)
{
    return GL_TIMEOUT_EXPIRED;
}

TEST_F(MaterialBufferObjects, AFenceThatDoesNotSignalDrops)
{
    portalSurfacesSSBO.BindBuffer(GL_SHADER_STORAGE_BUFFER);
    portalSurfacesSSBO.BufferStorage(GL_SHADER_STORAGE_BUFFER, 8, 2, nullptr);
    // Two fences on two areas bring the ring back to area 0 with both fences pending, so the wait
    // below has one to find.
    portalSurfacesSSBO.FenceAreaAndAdvance();
    portalSurfacesSSBO.FenceAreaAndAdvance();
    SwappedEntryPoint<PFNGLCLIENTWAITSYNCPROC> wait(glClientWaitSync, &TimesOut);
    EXPECT_EQ(DropMessage([] { portalSurfacesSSBO.WaitForArea(); }), "Failed buffer portalSurfaces area 0 sync");
    // The fence that timed out is deleted even though the wait dropped; the other area's fence is
    // untouched.
    EXPECT_EQ(portalSurfacesSSBO.syncs[0], nullptr);
    EXPECT_NE(portalSurfacesSSBO.syncs[1], nullptr);
}

// Area 0 rates portal 0 visible from the main view, area 1 hidden: each read takes the area
// the GPU finished and fences it for the next pass.
TEST_F(MaterialBufferObjects, ThePortalReadBackTakesOneAreaAFrame)
{
    drawSurf_t portal {};
    materialSystem.portalSurfaces = {&portal};
    materialSystem.totalPortals = 1;
    // One portal has kMaxViews records per area, so two areas take 2 * kMaxViews. All begin with
    // distance -1, which reads as hidden; only record 0, the main view in area 0, gets a positive
    // distance.
    std::vector<PortalSurface> records(2 * kMaxViews, PortalSurface {{{0.0f, 0.0f, 0.0f}, 4.0f}, 0, -1.0f, {}});
    records[0].distance = 5.0f;
    portalSurfacesSSBO.BindBuffer(GL_SHADER_STORAGE_BUFFER);
    // Each record takes 8 words, hence kMaxViews * 8 words per area.
    portalSurfacesSSBO.BufferStorage(GL_SHADER_STORAGE_BUFFER, kMaxViews * 8, 2, records.data());
    ASSERT_NE(portalSurfacesSSBO.MapBufferRange(GL_SHADER_STORAGE_BUFFER), nullptr);

    // One reference serves the whole loop: no culling pass runs here, so nextFrame is expected to
    // stay put and each read to rewrite the same view.
    const ViewFrame& main = materialSystem.frames[materialSystem.nextFrame].viewFrames[0];
    // The expected counts follow the ring: area 0 opens one view, area 1 none, then area 0 again
    // opens one.
    for (uint32_t opened : {1u, 0u, 1u}) {
        SCOPED_TRACE(opened);
        const uint64_t area = portalSurfacesSSBO.area;
        materialSystem.ReadPortalSurfaces();
        EXPECT_EQ(main.portalViewCount, opened);
        EXPECT_EQ(materialSystem.portalViewsThisFrame, opened);
        EXPECT_NE(portalSurfacesSSBO.syncs[area], nullptr);
        EXPECT_NE(portalSurfacesSSBO.area, area);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The global list holds a pointer to the local portal, so it must be emptied before this
    // function returns.
    materialSystem.portalSurfaces.clear();
    materialSystem.totalPortals = 0;
    materialSystem.portalViewsThisFrame = 0;
    materialSystem.frames[materialSystem.nextFrame] = {};
}

TEST_F(MaterialBufferObjects, ShutDownUnmapsTheBuffersAndEmptiesTheMaterialSystem)
{
    surfaceCommandsSSBO.BindBuffer(GL_SHADER_STORAGE_BUFFER);
    surfaceCommandsSSBO.BufferStorage(GL_SHADER_STORAGE_BUFFER, 80, 1, nullptr);
    ASSERT_NE(surfaceCommandsSSBO.MapBufferRange(GL_SHADER_STORAGE_BUFFER), nullptr);
    // These values differ from those expected after shut-down, so a field that was not reset shows
    // up.
    materialSystem.maxStages = 8;
    materialSystem.currentFrame = 1;
    materialSystem.nextFrame = 0;
    materialSystem.materialPacks[1].materials.resize(3);
    materialSystem.frames[0].viewCount = 2;

    re->Shutdown(false);
    EXPECT_FALSE(surfaceCommandsSSBO.mapped);
    EXPECT_TRUE(surfaceCommandsSSBO.syncs.empty());
    EXPECT_EQ(materialSystem.maxStages, 0);
    EXPECT_EQ(materialSystem.currentFrame, 0u);
    EXPECT_EQ(materialSystem.nextFrame, 1u);
    EXPECT_TRUE(materialSystem.materialPacks[1].materials.empty());
    EXPECT_EQ(materialSystem.materialPacks[2].fromSort, 5u) << "the packs keep their sorts";
    EXPECT_EQ(materialSystem.frames[0].viewCount, 0u);
    // The fixture's TearDown makes GL calls and shuts the renderer down, so it is begun again
    // here.
    ASSERT_TRUE(Begin());
}

} // namespace
