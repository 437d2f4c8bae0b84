/*
 * Describes shader programs: their stages, uniforms, compile macros and vertex attributes. A
 * concrete shader such as GLShader_generic2D passes its fixed traits to the GLShader constructor
 * and fills in its uniform list. Macros are held by pointer, and a bit mask selects which of them
 * apply to a permutation.
 */
#include "engine/renderer/GLShader.h"

#include <GL/glew.h>

#include "engine/core/errors/Errors.h"
#include "engine/sys/GLimp.h"

namespace {

// A sampler takes the room of a 64-bit handle when bindless textures exist at the moment the
// program is made.
GLUniform Sampler2D(const char* name)
{
    // Read when the uniform is made, so the OpenGL capabilities must be known before a shader
    // object is constructed.
    uint32_t size = GLimp_Config2().hasBindlessTexture ? 2 : 1;
    return {name, "sampler2D", size, size, 8, false, 0, true};
}

GLUniform Float(const char* name)
{
    return {name, "float", 1, 1, 4};
}

GLUniform Vec4(const char* name)
{
    return {name, "vec4", 4, 4, 16};
}

enum class Scope { PerMaterial, Global };

GLUniform Mat4(const char* name, Scope scope)
{
    return {name, "mat4", 16, 4, 64, scope == Scope::Global};
}

constexpr uint32_t kPositionTexCoordQTangent = 1 | 2 | 4;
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
    // Needs a current OpenGL context. Zero names are stages or programs that were never made. The
    // program goes first, because OpenGL keeps a deleted shader alive while it is attached to a
    // program.
    for (const shaderProgram_t& record : shaderPrograms) {
        if (record.program)
            glDeleteProgram(record.program);
        for (uint32_t shader : {record.VS, record.FS, record.CS}) {
            if (shader)
                glDeleteShader(shader);
        }
    }
}

void GLShader::AppendClassMacros(std::string&) const { }

void GLShader::RegisterCompileMacro(GLCompileMacro& macro)
{
    // The tenth macro is accepted and the eleventh drops. The list keeps only the address, so the
    // macro must outlive its use by the shader.
    if (compileMacros.size() >= kMaxCompileMacros)
        Sys::Drop("Can't register more than %u compile macros for a single shader", kMaxCompileMacros);
    compileMacros.push_back(&macro);
}

// Turns a permutation mask into macro names in registration order, each followed by a space. Mask
// 0 gives true and an empty text. Bits that no registered macro owns are ignored. On false the
// text may hold the names gathered so far, so callers must not use it.
bool GLShader::GetCompileMacrosString(size_t mask, std::string& text) const
{
    text.clear();
    for (const GLCompileMacro* macro : compileMacros) {
        if (!(mask & static_cast<size_t>(macro->bit)))
            continue;
        const uint32_t bits = static_cast<uint32_t>(mask);
        if (macro->HasConflictingMacros(bits, compileMacros) || macro->MissesRequiredMacros(bits, compileMacros))
            return false;
        text += macro->GetName();
        text += ' ';
    }
    return true;
}

uint32_t GLShader::GetRequiredVertexAttributes() const
{
    // Starts from what the shader always needs; only macros set in activeMacros add to it, so the
    // result changes with the active permutation.
    uint32_t attributes = vertexAttribsRequired | vertexAttribsAdded;
    for (const GLCompileMacro* macro : compileMacros) {
        if (activeMacros & static_cast<uint32_t>(macro->bit))
            attributes |= macro->GetRequiredVertexAttributes();
    }
    return attributes;
}

GLShader_generic2D::GLShader_generic2D()
    : GLShader("generic2D", "generic", false,
        static_cast<uint32_t>(Stages::Vertex) | static_cast<uint32_t>(Stages::Fragment), kPositionTexCoordQTangent)
    , GLCompileMacro_USE_DEPTH_FADE(this)
{
    uniforms = {Sampler2D("u_ColorMap"), Sampler2D("u_DepthMap"), Mat4("u_TextureMatrix", Scope::PerMaterial),
        Float("u_AlphaThreshold"), Mat4("u_ModelMatrix", Scope::Global),
        Mat4("u_ModelViewProjectionMatrix", Scope::Global), Vec4("u_ColorModulate"), Vec4("u_Color"),
        Float("u_DepthScale"), Float("u_Time")};
}

void GLShader_generic2D::AppendClassMacros(std::string& text) const
{
    // The trailing space keeps this name apart from whatever is appended next.
    text += "GENERIC_2D ";
}
