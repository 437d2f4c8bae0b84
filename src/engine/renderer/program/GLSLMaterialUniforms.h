#pragma once

#include <string>
#include <string_view>

class GLShader;

// A stage text of a material-system program rewritten to read its per-material uniforms from
// the material buffer entry of the draw's base instance: the material record (in the
// program's packed uniform order, with its padding), the buffer, one define per member and
// ordinary declarations of the global uniforms, then the text without its uniform lines.
[[nodiscard]] std::string GLSL_ProcessMaterialUniforms(const GLShader& program, std::string_view text);
