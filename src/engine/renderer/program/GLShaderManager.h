#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/program/PermutationBuilder.h"

struct GLHeader;

// Owns every GLSL program of the current start and the deform vertex shaders they share.
class GLShaderManager : public PermutationBuilder {
public:
    GLShaderManager() = default;
    GLShaderManager(const GLShaderManager&) = delete;
    GLShaderManager& operator=(const GLShaderManager&) = delete;

    // Prepares a new program once: empty permutation records, the uniform order (packed for
    // the material system), indexes and storage offsets, the stage texts with their inserts,
    // and the checksum of headers and texts; this manager then builds its permutations.
    // Throws what the text loader throws.
    void InitShader(GLShader& program);

    // The headers' texts in order, then the source, compiled as one stage; throws
    // ShaderException naming the program when it does not compile.
    [[nodiscard]] uint32_t CompileShader(std::string_view programName, std::string_view source, uint32_t stageType,
        const std::vector<const GLHeader*>& headers) const;

    // Builds the permutation of a macro mask and deform index unless it is built or its macros
    // cannot go together (or need a feature that is off), in which case nothing happens and a
    // bind reports it. A deformed permutation shares the stage shaders of its base mask.
    void BuildPermutation(GLShader& program, uint32_t mask, int deformIndex) override;
    // Compiles each present stage of the record with the macro text's defines.
    void CompilePermutation(GLShader& program, shaderProgram_t& record, const std::string& macros);
    // Throws ShaderException when the program does not link.
    void LinkProgram(uint32_t program) const;
    // Builds every deform-0 permutation of each queued program, in queue order, emptying the
    // queue; then logs the build time of this start.
    void BuildAll();

    // Takes a prepared program into the program list and the build queue.
    void Add(std::unique_ptr<GLShader> program);

    // Deletes every program and deform shader and forgets the build time.
    void Clear();

    std::deque<GLShader*> buildQueue;
    std::vector<std::unique_ptr<GLShader>> programs;
    // Steps text to deform index + 1.
    std::unordered_map<std::string, int32_t> deformShaderLookup;
    std::vector<uint32_t> deformShaders;
    int32_t totalBuildTime = 0;
    uint32_t driverVersionHash = 0;
    bool shaderCacheInvalid = false;

private:
    // Binds the attribute locations and links; a program that does not link is deleted.
    void BindAndLink(shaderProgram_t& record) const;
};

[[nodiscard]] GLShaderManager& GLSL_ShaderManager();

// The headers that precede each stage's text, in the order the compiler gets them.
[[nodiscard]] std::vector<const GLHeader*> GLSL_VertexHeaders();
[[nodiscard]] std::vector<const GLHeader*> GLSL_FragmentHeaders();
[[nodiscard]] std::vector<const GLHeader*> GLSL_ComputeHeaders();

// The info log of a shader or program object; empty, with a warning, for anything else.
[[nodiscard]] std::string GLSL_GetInfoLog(uint32_t object);
