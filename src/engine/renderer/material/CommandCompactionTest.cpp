/*
 * Runs the compaction and clear compute shaders on hand-filled buffers and compares what they
 * store with results worked out on the CPU. Commands, batches and zeroed counters go to fixed
 * binding points, one dispatch compacts a single view-frame, and the output is read back after a
 * barrier. A second dispatch then clears a fresh counter buffer. The counters span 20 view-frames,
 * so a write outside the tested one shows.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "engine/renderer/testing/ComputeTestProgram.h"
#include "engine/renderer/testing/StartedRenderer.h"

namespace {

constexpr uint32_t kBatches = 3;
constexpr uint32_t kSurfaceCommandsCount = kBatches * 64;
constexpr uint32_t kFrame = 1;
constexpr uint32_t kView = 3;
// View-frame 3 + 10 × 1 = 13: its commands start at 13 × 192 = 2496 and its counters at 13 × 64 =
// 832.
constexpr uint32_t kViewFrame = kView + 10 * kFrame;
constexpr uint32_t kFill = 0xabababab;

GLuint Buffer(GLenum target, GLuint binding, const std::vector<uint32_t>& words)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(words.size() * 4), words.data(), GL_STATIC_DRAW);
    glBindBufferBase(target, binding, buffer);
    return buffer;
}

// Changes only the general binding of the target; the indexed bindings that the shaders use stay
// as they were.
std::vector<uint32_t> Stored(GLuint buffer, size_t words)
{
    std::vector<uint32_t> values(words);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(words * 4), values.data());
    return values;
}

using CommandCompaction = Renderer::Test::StartedRenderer;

// Batches 0 and 1 belong to material 5 (first batch 0), batch 2 to material 9 (first batch
// 2): each material's enabled commands land, in any order, from its first batch on, and its
// counter of the view-frame counts them. Then the clear zeroes the frame's counters only.
TEST_F(CommandCompaction, EnabledCommandsAreCountedAndCompactedPerMaterialThenCleared)
{
    GLuint compact = Renderer::Test::LinkMaterialComputeProgram("processSurfaces_cp.glsl");
    GLuint clear = Renderer::Test::LinkMaterialComputeProgram("clearSurfaces_cp.glsl");

    std::vector<uint32_t> commands(20 * kSurfaceCommandsCount * 4, 0);
    std::multiset<std::array<uint32_t, 5>> expected[2];
    uint32_t seed = 7;
    for (uint32_t i = 0; i < kSurfaceCommandsCount; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Bit 16 is taken because the lowest bit of this generator merely alternates. The first
        // seed is 1025555898, whose bit 16 is 0, so command 0 is disabled.
        const bool enabled = (seed >> 16) & 1;
        uint32_t* command = &commands[(kViewFrame * kSurfaceCommandsCount + i) * 4];
        command[0] = enabled;
        command[1] = i + 1;
        command[2] = 3 * i;
        command[3] = 1000 + i;
        // The expected five words follow GL's indexed indirect draw: count, one instance, first
        // index, base vertex 0, base instance. Commands 0 to 127 fill batches 0 and 1, hence
        // material 5; the rest are material 9's.
        if (enabled)
            expected[i < 128 ? 0 : 1].insert({i + 1, 1, 3 * i, 0, 1000 + i});
    }
    std::vector<uint32_t> batches(8192, 0);
    const uint32_t pairs[kBatches][2] = {{5, 0}, {5, 0}, {9, 2}};
    for (uint32_t b = 0; b < kBatches; ++b) {
        batches[b * 2] = pairs[b][0];
        batches[b * 2 + 1] = pairs[b][1];
    }
    std::vector<uint32_t> counters(1280, 0);
    GLuint buffers[4] = {Buffer(GL_SHADER_STORAGE_BUFFER, 2, commands),
        Buffer(GL_SHADER_STORAGE_BUFFER, 3, std::vector<uint32_t>(20 * kSurfaceCommandsCount * 5, kFill)),
        Buffer(GL_UNIFORM_BUFFER, 0, batches), Buffer(GL_SHADER_STORAGE_BUFFER, 4, counters)};

    glUseProgram(compact);
    glUniform1ui(glGetUniformLocation(compact, "u_Frame"), kFrame);
    glUniform1ui(glGetUniformLocation(compact, "u_ViewID"), kView);
    glUniform1ui(glGetUniformLocation(compact, "u_SurfaceCommandsOffset"), kViewFrame * kSurfaceCommandsCount);
    glDispatchCompute(kBatches, 1, 1);
    // Without this barrier glGetBufferSubData might not see what the shader wrote.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);

    counters = Stored(buffers[3], 1280);
    const std::vector<uint32_t> culled = Stored(buffers[1], 20 * kSurfaceCommandsCount * 5);
    const uint32_t materials[2][2] = {{5, 0}, {9, 2}};
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(materials[m][0]);
        const uint32_t count = counters[materials[m][0] + 64 * kViewFrame];
        // Stops the test on a wrong count, which also keeps the loop below within the buffer.
        ASSERT_EQ(count, expected[m].size());
        // A multiset, so that a command written twice is not hidden.
        std::multiset<std::array<uint32_t, 5>> drawn;
        for (uint32_t slot = 0; slot < count; ++slot) {
            // Material 9 starts at command 2 × 64 + 2496 = 2624, that is word 13120.
            const uint32_t* command
                = &culled[(slot + materials[m][1] * 64 + kViewFrame * kSurfaceCommandsCount) * 5];
            drawn.insert({command[0], command[1], command[2], command[3], command[4]});
        }
        EXPECT_EQ(drawn, expected[m]);
        EXPECT_EQ(culled[(count + materials[m][1] * 64 + kViewFrame * kSurfaceCommandsCount) * 5], kFill)
            << "nothing past the count";
    }
    uint32_t others = 0;
    for (uint32_t i = 0; i < 1280; ++i)
        others += i != 5 + 64 * kViewFrame && i != 9 + 64 * kViewFrame ? counters[i] : 0;
    EXPECT_EQ(others, 0u) << "no other counter";

    // Puts a new buffer full of nines on binding 4. Its name is asked back from the binding so
    // that it can be read and deleted.
    Buffer(GL_SHADER_STORAGE_BUFFER, 4, std::vector<uint32_t>(1280, 9));
    GLint cleared = 0;
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 4, &cleared);
    glUseProgram(clear);
    glUniform1ui(glGetUniformLocation(clear, "u_Frame"), 1);
    glDispatchCompute(10, 1, 1);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    counters = Stored(static_cast<GLuint>(cleared), 1280);
    // Frame 1 owns counters 10 × 64 = 640 to 1279; those of frame 0 must keep their nines.
    for (uint32_t i = 0; i < 1280; ++i)
        ASSERT_EQ(counters[i], i >= 640 ? 0u : 9u) << i;

    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glUseProgram(0);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glDeleteBuffers(4, buffers);
    const GLuint clearedBuffer = static_cast<GLuint>(cleared);
    glDeleteBuffers(1, &clearedBuffer);
    glDeleteProgram(compact);
    glDeleteProgram(clear);
}

} // namespace
