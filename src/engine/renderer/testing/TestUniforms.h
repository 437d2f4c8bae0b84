#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/program/GLShader.h"

// A uniform of a test program, described by its GLSL type.
struct TestUniform {
    std::string name;
    std::string type;
    bool global = false;
    int32_t arrayLength = 0;
};

using TestUniforms = std::vector<std::unique_ptr<GLUniform>>;

// The uniform of the kind its type names, registered with program; an array of a type no
// array kind has is a bare uniform with that type's layout and no cache slot.
inline std::unique_ptr<GLUniform> MakeTestUniform(GLShader& program, const TestUniform& u)
{
    const char* name = u.name.c_str();
    std::unique_ptr<GLUniform> made;
    if (u.arrayLength != 0) {
        if (u.type == "vec4")
            made = std::make_unique<GLUniform4fv>(&program, name, u.arrayLength);
        else if (u.type == "mat4")
            made = std::make_unique<GLUniformMatrix4fv>(&program, name, u.arrayLength);
        else {
            const uint32_t size = u.type == "vec3" ? 3 : u.type == "vec2" ? 2 : 1;
            made = std::make_unique<GLUniform>(
                &program, u.name, u.type, size, size == 3 ? 4 : size, u.global, u.arrayLength, false);
        }
    } else if (u.type == "int")
        made = std::make_unique<GLUniform1i>(&program, name, u.global);
    else if (u.type == "uint")
        made = std::make_unique<GLUniform1ui>(&program, name, u.global);
    else if (u.type == "bool")
        made = std::make_unique<GLUniform1Bool>(&program, name, u.global);
    else if (u.type == "float")
        made = std::make_unique<GLUniform1f>(&program, name, u.global);
    else if (u.type == "vec2")
        made = std::make_unique<GLUniform2f>(&program, name);
    else if (u.type == "vec3")
        made = std::make_unique<GLUniform3f>(&program, name, u.global);
    else if (u.type == "vec4")
        made = std::make_unique<GLUniform4f>(&program, name);
    else if (u.type == "mat4")
        made = std::make_unique<GLUniformMatrix4f>(&program, name, u.global);
    else
        made = std::make_unique<GLUniformSampler>(&program, name, u.type.c_str());
    made->global = u.global;
    return made;
}

inline TestUniforms MakeTestUniforms(GLShader& program, const std::vector<TestUniform>& list)
{
    TestUniforms made;
    for (const TestUniform& u : list)
        made.push_back(MakeTestUniform(program, u));
    return made;
}
