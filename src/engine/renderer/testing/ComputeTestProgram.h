#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "engine/renderer/program/BuiltinShaderSources.h"

namespace Renderer::Test {

// One compute shader linked on its own, outside the renderer's program list, so a test reaches
// the shader's text without the start's permutations; a failed link fails the test.
inline GLuint LinkComputeProgram(const std::string& text, const std::string& name = {})
{
    const char* texts[] = {text.c_str()};
    GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, texts, nullptr);
    glCompileShader(shader);
    GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << name;
    return program;
}

// A material compute program under the common header as the start writes it (descriptors of
// surfaceCommands command ids), with the common part pasted in where the built-in text would
// insert it.
inline GLuint LinkMaterialComputeProgram(const char* name, int surfaceCommands = 4)
{
    const std::string header = "#version 430 core\n#define MAX_VIEWS 10\n#define MAX_FRAMES 2\n#define MAX_VIEWFRAMES 20\n"
                               "#define MAX_SURFACE_COMMAND_BATCHES 4096\n#define MAX_COMMAND_COUNTERS 64\n"
                               "#define MAX_SURFACE_COMMANDS "
        + std::to_string(surfaceCommands) + "\n#define r_zNear 3.0\n";
    auto source = [](const char* file) {
        const std::string* text = GLSL_FindBuiltinShader(file);
        return text ? std::regex_replace(*text, std::regex("\\n\\s*#insert common_cp"), "\n") : std::string();
    };
    return LinkComputeProgram(header + source("common_cp.glsl") + source(name), name);
}

} // namespace Renderer::Test
