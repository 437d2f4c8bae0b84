/*
 * Builds a depth pyramid with the reduction shader and has a Python script compare it with its
 * own. Pseudo-random depths fill a source texture, then one dispatch for each level writes that
 * level of a second texture, level 0 from the source and later ones from the level before. All
 * levels are read back into one array and written, with the source depths, to scratch files that
 * the script reads. Its exit status decides the test.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/testing/ScratchDir.h"
#include "engine/renderer/program/BuiltinShaderSources.h"
#include "engine/renderer/testing/ComputeTestProgram.h"
#include "engine/renderer/testing/StartedRenderer.h"

namespace {

constexpr int kWidth = 37;
constexpr int kHeight = 23;
// floor(log2(37)) + 1: 37 x 23, 18 x 11, 9 x 5, 4 x 2, 2 x 1, 1 x 1.
constexpr int kLevels = 6;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before the
// script opens it.
void Write(const std::string& path, const std::vector<float>& values)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
}

// Under the test command's display (llvmpipe), each test a process of its own.
using DepthPyramid = Renderer::Test::StartedRenderer;

// Odd sides on the way down, so that the left-over columns and rows are taken; checked
// against numpy's reduction exactly.
TEST_F(DepthPyramid, EachLevelKeepsTheFarthestDepthBelowIt)
{
    const std::string* source = GLSL_FindBuiltinShader("depthReduction_cp.glsl");
    ASSERT_NE(source, nullptr);
    // The #version line must precede all other code in a shader, and 4.30 is the first core
    // version with compute shaders.
    GLuint program = Renderer::Test::LinkComputeProgram("#version 430 core\n" + *source);

    std::vector<float> depth(kWidth * kHeight);
    uint32_t seed = 12345;
    for (float& value : depth) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits over 2^24 give a value in [0, 1) that a float holds exactly. The first
        // seed, 87628868, gives 342300 / 16777216, about 0.0204.
        value = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    }
    GLuint textures[2];
    glGenTextures(2, textures);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    // Fixed storage of one level makes the texture complete under the default mipmapping filter,
    // so it can be sampled.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_R32F, kWidth, kHeight);
    // A row is 37 × 4 = 148 bytes; an alignment of 8 would make GL expect 152 and skew the rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RED, GL_FLOAT, depth.data());
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexStorage2D(GL_TEXTURE_2D, kLevels, GL_R32F, kWidth, kHeight);
    // Unit 0 must hold the source again, since the sampler uniform points there.
    glBindTexture(GL_TEXTURE_2D, textures[0]);

    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "depthTextureInitial"), 0);
    uint32_t width = kWidth;
    uint32_t height = kHeight;
    for (int level = 0; level < kLevels; ++level) {
        if (level > 0) {
            width = std::max(width / 2, 1u);
            height = std::max(height / 2, 1u);
            glBindImageTexture(1, textures[1], level - 1, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
        }
        glBindImageTexture(2, textures[1], level, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
        glUniform1i(glGetUniformLocation(program, "u_InitialDepthLevel"), level == 0);
        glUniform1ui(glGetUniformLocation(program, "u_ViewWidth"), width);
        glUniform1ui(glGetUniformLocation(program, "u_ViewHeight"), height);
        // Rounds up to whole groups of 8 × 8: level 0 takes 5 × 3 groups, and the 1 × 1 level
        // still gets one.
        glDispatchCompute((width + 7) / 8, (height + 7) / 8, 1);
        // The first bit lets the next dispatch read this level as an image; the second covers
        // glGetTexImage below.
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    }

    std::vector<float> levels;
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int level = 0; level < kLevels; ++level) {
        GLint levelWidth = 0;
        GLint levelHeight = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &levelWidth);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &levelHeight);
        std::vector<float> texels(static_cast<size_t>(levelWidth * levelHeight));
        glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_FLOAT, texels.data());
        // Levels follow each other without padding: 851 + 198 + 45 + 8 + 2 + 1 = 1105 floats.
        levels.insert(levels.end(), texels.begin(), texels.end());
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The renderer's caches believe in no program and the unit's texture of before.
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(2, textures);
    glDeleteProgram(program);

    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    Write(scratch.Path() + "/depth.f32", depth);
    Write(scratch.Path() + "/levels.f32", levels);
    const std::string command = "/usr/bin/python3 " VEXMOR_SOURCE_DIR
                                "/src/engine/renderer/material/testdata/depth_pyramid_reference.py "
        + scratch.Path() + "/depth.f32 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " "
        + scratch.Path() + "/levels.f32 > " + scratch.Path() + "/result.txt 2>&1";
    // Both output streams of the script go to result.txt, so a failure can show its message.
    const int status = std::system(command.c_str());
    std::ifstream result(scratch.Path() + "/result.txt");
    std::string message((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << message;
}

} // namespace
