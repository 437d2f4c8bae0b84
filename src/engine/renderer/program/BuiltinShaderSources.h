#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

// The text of every GLSL source the renderer can compile, built into the executable, keyed by
// the exact file name ("generic_vp.glsl"). Complete before main and never changed.
[[nodiscard]] const std::unordered_map<std::string, std::string>& BuiltinShaderSources();

// The built-in text of the file, or null when the name is not exactly one of the keys.
[[nodiscard]] const std::string* GLSL_FindBuiltinShader(std::string_view name);

namespace Renderer::detail {
// Defined in the file generated from the sources at build time.
const std::unordered_map<std::string, std::string>& BuiltinShaderSourcesTable();
} // namespace Renderer::detail
