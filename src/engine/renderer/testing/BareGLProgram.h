#pragma once

#include <GL/glew.h>

#include <initializer_list>
#include <utility>

namespace Renderer::Test {

// A vertex and fragment program built straight on GL for the live benchmarks' yardsticks,
// outside the renderer's program list, with its attributes bound to the given locations.
inline GLuint LinkBareProgram(const char* vertexSource, const char* fragmentSource,
    std::initializer_list<std::pair<GLuint, const char*>> attributes)
{
    const GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair {GL_VERTEX_SHADER, vertexSource}, {GL_FRAGMENT_SHADER, fragmentSource}}) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    for (const auto& [location, name] : attributes)
        glBindAttribLocation(program, location, name);
    glLinkProgram(program);
    return program;
}

} // namespace Renderer::Test
