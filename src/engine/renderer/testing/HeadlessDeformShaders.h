#pragma once

#include <cstdint>
#include <string>

#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/program/detail/DeformShaderCompiler.h"

namespace Renderer::Test {

// For as long as it lives, materials with deforms finish without a GL context: each new
// deform steps line gets a deform index as it would, and names no shader.
class HeadlessDeformShaders {
public:
    HeadlessDeformShaders() { Install(); }
    ~HeadlessDeformShaders()
    {
        Renderer::detail::DeformShaderCompilerOverride() = nullptr;
        // Without a context there is no GL to delete the (unnamed) shaders with.
        GLSL_ShaderManager().deformShaders.clear();
        GLSL_ShaderManager().deformShaderLookup.clear();
    }
    HeadlessDeformShaders(const HeadlessDeformShaders&) = delete;
    HeadlessDeformShaders& operator=(const HeadlessDeformShaders&) = delete;

    // For the rest of the process, for a run that never needs GL's deform shaders back.
    static void Install()
    {
        Renderer::detail::DeformShaderCompilerOverride() = [](const std::string&) { return uint32_t {0}; };
    }
};

} // namespace Renderer::Test
