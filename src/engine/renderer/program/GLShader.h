#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/renderer/program/GLCompileMacro.h"
#include "engine/renderer/gl/ShaderProgram.h"
#include "engine/renderer/program/GLUniform.h"
#include "engine/renderer/program/GLUniforms.h"

class GLCompileMacro;
class PermutationBuilder;

// A GLSL program that cannot be loaded, compiled, linked or bound; only the GLSL start
// catches it.
class ShaderException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A GLSL program: a family of GL programs, one per permutation of its compile macros and
// deform shader. Owns the GL objects of its records.
class GLShader {
public:
    enum class Stages : uint32_t { Vertex = 1, Fragment = 2, Compute = 4 };

    GLShader(std::string name, std::string mainShaderName, bool useMaterialSystem, uint32_t stages,
        uint32_t vertexAttribsRequired);
    virtual ~GLShader();
    GLShader(const GLShader&) = delete;
    GLShader& operator=(const GLShader&) = delete;

    // Appends the program's own macro text (a name and a blank) to a permutation's macros.
    virtual void AppendClassMacros(std::string& text) const;

    // Makes the permutation of the active macros and the deform index current, building it
    // first if needed; throws ShaderException when it cannot be built.
    void BindProgram(int deformIndex);
    // The GL program of that permutation, built if needed, without making it current.
    [[nodiscard]] uint32_t GetProgram(int deformIndex);
    // Points the permutation's samplers at their texture units; the permutation is current.
    virtual void SetSamplerUnits(shaderProgram_t& record) const;

    // Takes a macro part of this program; drops past 10, the limit of the mask and of the
    // binary cache's header.
    void RegisterCompileMacro(GLCompileMacro& macro);
    // The names of the mask's macros in list order, each with a blank after it; false as soon
    // as one conflicts with the mask or cannot be used, with text partly filled.
    [[nodiscard]] bool GetCompileMacrosString(size_t mask, std::string& text) const;
    // The program's own vertex attributes, those added while drawing, and those of its
    // switched-on macros.
    [[nodiscard]] uint32_t GetRequiredVertexAttributes() const;
    // Points and enables the arrays of those attributes in the bound VBO for the next draw.
    void SetRequiredVertexPointers() const;
    // Copies the per-material values into a material buffer entry at destination, in the
    // packed order with the std430 layout.
    void WriteUniformsToBuffer(uint8_t* destination) const;

    std::string name;
    std::string mainShaderName;
    bool useMaterialSystem = false;
    // The manager that prepared the program, set by its preparation; builds what binds need.
    PermutationBuilder* builder = nullptr;
    // The permutation bound last, and its cached uniform values, kept beside it so that an
    // unchanged uniform set finds them in one step. Set together, by SetCurrentProgram.
    shaderProgram_t* currentProgram = nullptr;
    uint8_t* currentUniformStorage = nullptr;
    void SetCurrentProgram(shaderProgram_t& record)
    {
        currentProgram = &record;
        currentUniformStorage = record.uniformStorage.data();
    }
    // Words of per-material uniform data and the words that round it up to the largest
    // alignment, both set by GLShaderManager::InitShader.
    uint32_t std430Size = 0;
    uint32_t padding = 0;
    uint32_t checkSum = 0;
    // The bits of the switched-on macros.
    uint32_t activeMacros = 0;
    uint32_t vertexAttribsRequired = 0;
    uint32_t vertexAttribsAdded = 0;
    bool hasVertexShader = false;
    std::string vertexShaderText;
    bool hasFragmentShader = false;
    std::string fragmentShaderText;
    bool hasComputeShader = false;
    std::string computeShaderText;
    std::vector<shaderProgram_t> shaderPrograms;
    uint64_t uniformStorageSize = 0;
    // Parts of this object, in registration order until the preparation packs them.
    std::vector<GLUniform*> uniforms;
    std::vector<GLUniformBlock*> uniformBlocks;
    uint32_t textureUniformCount = 0;
    // Parts of this object, in registration order; the n-th has bit 1 << n.
    std::vector<GLCompileMacro*> compileMacros;

private:
    shaderProgram_t& BuiltPermutation(int deformIndex);
};
