#pragma once

#include <cstdint>

#include "engine/core/cvar/Cvar.h"

class GLShader;
class GLShaderManager;
struct shaderProgram_t;

extern Cvar::Cvar<bool> r_glslCache;

// The home-path cache of linked deform-0 permutations. A file is untrusted input: anything
// that does not match this program, these sources and this driver exactly is ignored and the
// permutation compiled as usual.

// Whether record now holds a linked program made from the cached binary of the permutation.
[[nodiscard]] bool GLSL_LoadCachedPermutation(
    GLShaderManager& manager, const GLShader& program, shaderProgram_t& record, uint32_t index);
// Stores the binary of the freshly linked permutation, replacing any earlier file.
void GLSL_SaveCachedPermutation(
    const GLShaderManager& manager, const GLShader& program, const shaderProgram_t& record, uint32_t index);
