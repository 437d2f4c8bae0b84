#pragma once

#include <cstdint>
#include <string>

namespace Renderer::detail {

// Makes the vertex shader of a deform steps line. Null means GLSL's own: the deform source,
// loaded as the GLSL start chose, compiled by GL. Tests that finish materials without a GL
// context put a function here that names a shader without compiling one.
using DeformShaderCompiler = uint32_t (*)(const std::string& steps);
DeformShaderCompiler& DeformShaderCompilerOverride();

} // namespace Renderer::detail
