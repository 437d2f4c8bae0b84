/*
 * Runs the culling shader over scattered spheres and lets a Python script judge the command flags
 * it writes. Spheres and planes come from one seeded generator, so each run tests the same scene.
 * The descriptors and a command buffer filled with a marker are uploaded, one view-frame is
 * culled, and the whole command buffer is read back. The script gets that buffer with the spheres,
 * planes, offset and marker, and its exit status decides the test.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/testing/ScratchDir.h"
#include "engine/renderer/testing/ComputeTestProgram.h"
#include "engine/renderer/testing/StartedRenderer.h"

namespace {

constexpr uint32_t kSurfaces = 100;
constexpr uint32_t kSurfaceCommandsCount = 256;
constexpr uint32_t kFrame = 1;
constexpr uint32_t kView = 3;
// Neither 0 nor 1, so a flag that was not written stands out from both results.
constexpr uint32_t kFill = 7;
// Four command ids a descriptor.
constexpr uint32_t kDescriptorWords = 8;

template <typename T>
void Write(const std::string& path, const std::vector<T>& values)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// glBufferData copies the data, so the caller may reuse its vector; the test later reads the
// results back into commands.
GLuint StorageBuffer(GLuint binding, const void* data, size_t bytes)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
    return buffer;
}

// Under the test command's display (llvmpipe), each test a process of its own.
using FrustumCull = Renderer::Test::StartedRenderer;

// Spheres scattered around five planes of a view that is not the main one (so occlusion,
// though on, is not applied) and a far plane that would cull them all; checked against numpy.
TEST_F(FrustumCull, EnabledFlagsFollowPlanesZeroToFourOfTheViewFrame)
{
    GLuint program = Renderer::Test::LinkMaterialComputeProgram("cull_cp.glsl");
    uint32_t seed = 99;
    // The seed is captured by reference, so spheres and planes continue one sequence. The first
    // draw yields 4604266 / 2^24, about 0.274, which makes the first x about -225.6.
    auto random = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };

    std::vector<float> spheres;
    std::vector<uint32_t> descriptors;
    for (uint32_t i = 0; i < kSurfaces; ++i) {
        // Braced initialisers are evaluated left to right, so the draws go to x, y, z and radius
        // in a fixed order.
        float sphere[4] = {random(-500, 500), random(-500, 500), random(-500, 500), random(1, 60)};
        spheres.insert(spheres.end(), sphere, sphere + 4);
        uint32_t words[kDescriptorWords] = {};
        // Copies the bits of the floats, where an assignment would convert their values to
        // integers.
        std::memcpy(words, sphere, sizeof(sphere));
        // Surface i gets ids 2i + 1 and 2i + 2, so 100 surfaces use 1 to 200, within the 256
        // commands of a view-frame. The last two id words stay 0.
        words[4] = 2 * i + 1;
        words[5] = 2 * i + 2;
        descriptors.insert(descriptors.end(), words, words + kDescriptorWords);
    }
    std::vector<float> planes;
    for (int i = 0; i < 5; ++i) {
        float normal[3] = {random(-1, 1), random(-1, 1), random(-1, 1)};
        // Unit normals make the plane distance comparable with a sphere's radius.
        const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        planes.insert(planes.end(), {normal[0] / length, normal[1] / length, normal[2] / length, random(-400, 0)});
    }
    // Plane 5 lies 1e9 away while coordinates stay within 500 and radii within 60, so a shader
    // that tested it would cull every surface.
    planes.insert(planes.end(), {1.0f, 0.0f, 0.0f, 1.0e9f});
    std::vector<uint32_t> commands(20 * kSurfaceCommandsCount * 4, kFill);

    GLuint buffers[2] = {StorageBuffer(1, descriptors.data(), descriptors.size() * 4),
        StorageBuffer(2, commands.data(), commands.size() * 4)};
    glUseProgram(program);
    // 256 × (3 + 10 × 1) = 3328, the first command of the view-frame.
    const uint32_t offset = kSurfaceCommandsCount * (kView + 10 * kFrame);
    auto location = [program](const char* name) { return glGetUniformLocation(program, name); };
    glUniform1ui(location("u_Frame"), kFrame);
    glUniform1ui(location("u_ViewID"), kView);
    glUniform1ui(location("u_TotalDrawSurfs"), kSurfaces);
    glUniform1ui(location("u_SurfaceCommandsOffset"), offset);
    // Only groups 0 and 1 are dispatched, so no group reaches the portal range.
    glUniform1ui(location("u_FirstPortalGroup"), 2);
    glUniform1ui(location("u_TotalPortals"), 0);
    glUniform1i(location("u_UseFrustumCulling"), 1);
    glUniform1i(location("u_UseOcclusionCulling"), 1);
    glUniform4fv(location("u_Frustum"), 6, planes.data());
    glDispatchCompute(2, 1, 1);
    // Makes the shader's writes visible to glGetBufferSubData.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[1]);
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(commands.size() * 4), commands.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glUseProgram(0);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    glDeleteBuffers(2, buffers);
    glDeleteProgram(program);

    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string dir = scratch.Path();
    Write(dir + "/spheres.f32", spheres);
    Write(dir + "/planes.f32", planes);
    Write(dir + "/commands.u32", commands);
    const std::string command = "/usr/bin/python3 " VEXMOR_SOURCE_DIR
                                "/src/engine/renderer/material/testdata/frustum_cull_reference.py "
        + dir + "/spheres.f32 " + dir + "/planes.f32 " + dir + "/commands.u32 " + std::to_string(offset) + " "
        + std::to_string(kFill) + " > " + dir + "/result.txt 2>&1";
    // A nonzero status also covers a script that could not start; the shell's redirected output
    // then becomes the message.
    const int status = std::system(command.c_str());
    std::ifstream result(dir + "/result.txt");
    std::string message((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << message;
}

} // namespace
