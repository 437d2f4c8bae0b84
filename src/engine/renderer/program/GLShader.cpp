/*
 * Finds the GL program for a program's active macros and a deform index, and has the manager build
 * it when it is first needed. Both BindProgram and GetProgram go through BuiltPermutation, which
 * turns macros and deform index into a place in shaderPrograms. InitShader must have run before,
 * since it sets the builder and sizes that table. The macro list also decides which masks are
 * valid and which vertex attributes a draw needs.
 */
#include "engine/renderer/program/GLShader.h"

#include <GL/glew.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/program/BatchVertexPointers.h"
#include "engine/renderer/program/PermutationBuilder.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLimp.h"

namespace {

// With 10 macros a deform index already takes 1 << 10 = 1024 records.
constexpr unsigned kMaxCompileMacros = 10;

} // namespace

GLShader::GLShader(std::string name, std::string mainShaderName, bool useMaterialSystem, uint32_t stages,
    uint32_t vertexAttribsRequired)
    : name(std::move(name))
    , mainShaderName(std::move(mainShaderName))
    , useMaterialSystem(useMaterialSystem)
    , vertexAttribsRequired(vertexAttribsRequired)
    , hasVertexShader(stages & static_cast<uint32_t>(Stages::Vertex))
    , hasFragmentShader(stages & static_cast<uint32_t>(Stages::Fragment))
    , hasComputeShader(stages & static_cast<uint32_t>(Stages::Compute))
{
}

GLShader::~GLShader()
{
    // Needs the GL context to be current still. A zero name means the object was never made.
    for (const shaderProgram_t& record : shaderPrograms) {
        if (record.program)
            glDeleteProgram(record.program);
        for (uint32_t shader : {record.VS, record.FS, record.CS}) {
            if (shader)
                glDeleteShader(shader);
        }
    }
}

void GLShader::AppendClassMacros(std::string&) const
{
}

void GLShader::SetSamplerUnits(shaderProgram_t&) const
{
}

shaderProgram_t& GLShader::BuiltPermutation(int deformIndex)
{
    const size_t macroCount = compileMacros.size();
    // The low bits of the index hold the macro mask and the bits above them the deform index. With
    // 3 macros, mask 5 and deform 2 the index is 5 + (2 << 3) = 21.
    const uint32_t mask = activeMacros & ((1u << macroCount) - 1);
    const size_t index = mask + (static_cast<size_t>(deformIndex) << macroCount);
    if (index >= shaderPrograms.size() || !shaderPrograms[index].program)
        builder->BuildPermutation(*this, mask, deformIndex);
    // BuildPermutation returns without building when macros conflict or a feature is off, so the
    // record is checked again here.
    if (index >= shaderPrograms.size() || !shaderPrograms[index].program) {
        std::string macros;
        for (const GLCompileMacro* macro : compileMacros) {
            if (activeMacros & static_cast<uint32_t>(macro->bit))
                macros += std::string(macro->GetName()) + " ";
        }
        throw ShaderException(Str::Format("Invalid shader configuration: shader = '%s', macros = '%s'", name, macros));
    }
    return shaderPrograms[index];
}

void GLShader::BindProgram(int deformIndex)
{
    shaderProgram_t& record = BuiltPermutation(deformIndex);
    SetCurrentProgram(record);
    if (GLSL_LogFileOn()) {
        const size_t index = static_cast<size_t>(&record - shaderPrograms.data());
        std::string macros;
        (void)GetCompileMacrosString(index, macros);
        GLimp_LogComment(Str::Format("--- GL_BindProgram( name = '%s', macros = '%s' ) ---\n", name, macros).c_str());
    }
    // Has to follow BuiltPermutation, because a fresh build ends with no program bound.
    GL_SwitchProgram(record.program);
}

uint32_t GLShader::GetProgram(int deformIndex)
{
    return BuiltPermutation(deformIndex).program;
}

void GLShader::RegisterCompileMacro(GLCompileMacro& macro)
{
    if (compileMacros.size() >= kMaxCompileMacros)
        Sys::Drop("Can't register more than %u compile macros for a single shader", kMaxCompileMacros);
    compileMacros.push_back(&macro);
}

bool GLShader::GetCompileMacrosString(size_t mask, std::string& text) const
{
    text.clear();
    for (const GLCompileMacro* macro : compileMacros) {
        if (!(mask & static_cast<size_t>(macro->bit)))
            continue;
        const uint32_t bits = static_cast<uint32_t>(mask);
        // Both checks look at the whole mask, so the answer does not depend on the order of the
        // macros.
        if (macro->HasConflictingMacros(bits, compileMacros) || macro->MissesRequiredMacros(bits, compileMacros))
            return false;
        text += macro->GetName();
        text += ' ';
    }
    return true;
}

uint32_t GLShader::GetRequiredVertexAttributes() const
{
    uint32_t attributes = vertexAttribsRequired | vertexAttribsAdded;
    for (const GLCompileMacro* macro : compileMacros) {
        if (activeMacros & static_cast<uint32_t>(macro->bit))
            attributes |= macro->GetRequiredVertexAttributes();
    }
    return attributes;
}

void GLShader::SetRequiredVertexPointers() const
{
    GL_VertexAttribPointers(GetRequiredVertexAttributes());
}

void GLShader::WriteUniformsToBuffer(uint8_t* destination) const
{
    for (const GLUniform* uniform : uniforms) {
        // Globals are skipped as they are not part of the material record. Each write returns the
        // place for the next one, so the order of the list is the layout.
        if (!uniform->global)
            destination = uniform->WriteToBuffer(destination);
    }
}
