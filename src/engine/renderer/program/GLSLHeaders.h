#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct glconfig_t;
struct glconfig2_t;

// One generated piece of text that precedes the sources of a shader.
struct GLHeader {
    std::string name;
    std::string text;
    // The newlines in text, counted when the piece is made.
    uint32_t lineCount = 0;

    void Set(std::string newText);
};

// The eight pieces, in the program manager's order.
struct GLSLHeaderPieces {
    GLHeader GLVersionDeclaration {"GLVersionDeclaration"};
    GLHeader GLComputeVersionDeclaration {"GLComputeVersionDeclaration"};
    GLHeader GLCompatHeader {"GLCompatHeader"};
    GLHeader GLVertexHeader {"GLVertexHeader"};
    GLHeader GLFragmentHeader {"GLFragmentHeader"};
    GLHeader GLComputeHeader {"GLComputeHeader"};
    GLHeader GLWorldHeader {"GLWorldHeader"};
    GLHeader GLEngineConstants {"GLEngineConstants"};

    [[nodiscard]] std::array<const GLHeader*, 8> InOrder() const;
};

// The process-wide pieces: empty until the first GLSL_BuildHeaders.
[[nodiscard]] GLSLHeaderPieces& GLSL_Headers();
// 16 / vidWidth and 16 / vidHeight, set by the OpenGL start when it makes the window; the
// light-tile step of the process-wide pieces.
[[nodiscard]] std::array<float, 2>& R_TileStep();

// One row of an extension table: the capability flag that says the extension (or the core
// feature it stands for) is usable, the GLSL version from which it is part of the language
// (-1 never, 0 never needs an "#extension" line) and its name without "GL_".
struct GLSLExtension {
    bool glconfig2_t::*available;
    int coreVersion;
    const char* name;
};

// The tables of the vertex and fragment shaders and of the compute shaders.
[[nodiscard]] std::span<const GLSLExtension> GLSL_ShaderExtensions();
[[nodiscard]] std::span<const GLSLExtension> GLSL_ComputeExtensions();

// "#version" with its profile word, then the extension and HAVE_ lines of the table.
[[nodiscard]] std::string GLSL_GenVersionDeclaration(std::span<const GLSLExtension> table, const glconfig2_t& config);

void GLSL_AppendIntDefine(std::string& text, std::string_view name, int value);
void GLSL_AppendFloatDefine(std::string& text, std::string_view name, float value);
void GLSL_AppendVec2Define(std::string& text, std::string_view name, float x, float y);
void GLSL_AppendDefine(std::string& text, std::string_view name);
void GLSL_AppendFloatConst(std::string& text, std::string_view name, float value);
void GLSL_AppendIntConst(std::string& text, std::string_view name, int value);
void GLSL_AppendVec2Const(std::string& text, std::string_view name, float x, float y);

// The material system's largest stage count: 0 until a finished shader widens it.
[[nodiscard]] uint8_t GLSL_MaterialMaxStages();

// The MAX_SURFACE_COMMANDS define with the material system's current largest stage count.
[[nodiscard]] std::string GLSL_GenMaxSurfaceCommandsDefine();

// Rebuilds all eight pieces from the capability records, the feature flags of
// GLSL_InitFeatureFlags, the light-tile step and the settings.
void GLSL_BuildHeaders();
void GLSL_BuildHeaders(GLSLHeaderPieces& pieces, const glconfig_t& config, const glconfig2_t& config2,
    const std::array<float, 2>& tileStep);
