#pragma once

#include <string>
#include <string_view>

#include "engine/core/cvar/Cvar.h"

// Where GLSL files are read from for the rest of the run: chosen by the GLSL start.
enum class ShaderKind { Unknown = 0, BuiltIn = 1, External = 2 };

void GLSL_SetShaderKind(ShaderKind kind);
[[nodiscard]] ShaderKind GLSL_GetShaderKind();

// A folder of the operating system whose GLSL files replace the built-in ones.
extern Cvar::Cvar<std::string> shaderpath;

// The text of one GLSL file from the current source; throws ShaderException when there is
// none. An external file's line ends are normalised; a difference from the built-in text is
// reported and the file used.
[[nodiscard]] std::string GLSL_LoadShaderText(std::string_view fileName);

// Every CR LF pair becomes one LF; a lone CR stays.
void GLSL_NormalizeLineEndings(std::string& text);
